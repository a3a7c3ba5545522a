/*
 * Builds the Swedish text shown when a fax reception ends badly. T30FailureText joins a reason
 * picked by Reason, spandsp's own words for the code in parentheses, and a sentence from KeptPages
 * about what was saved.
 */
#include "fax/t30_words.h"

#include <spandsp.h>

namespace pelmora {
namespace {

// After "Samtalet bröts" or the like: the pages that came before it are kept.
std::string KeptPages(int pages) {
  // Both sentences begin with a space, since they are put straight after the reason or the
  // parentheses.
  if (pages == 0) return " Ingen sida kom fram.";
  return " " + PagesText(pages) + " togs emot och sparades.";
}

// Codes that mean the same to the user share one sentence, and a code not listed gets the general
// one at the end. The views returned point at literals, so they stay valid.
std::string_view Reason(int completion, int pages) {
  switch (completion) {
    case T30_ERR_T0_EXPIRED:
    case T30_ERR_T1_EXPIRED:
    case T30_ERR_CEDTONE:
      return "Ingen faxapparat svarade p\xE5 linjen.";
    case T30_ERR_CANNOT_TRAIN:
    case T30_ERR_TX_PHBDEAD:
      return "Faxapparaterna hittade ingen hastighet som linjen klarar.";
    case T30_ERR_RX_NOCARRIER:
    case T30_ERR_RX_NOFAX:
    case T30_ERR_RX_NOEOL:
      return "Sidan kom inte fram: linjen tystnade mitt i.";
    case T30_ERR_RX_T2EXPDCN:
    case T30_ERR_RX_T2EXPD:
    case T30_ERR_RX_T2EXPFAX:
    case T30_ERR_RX_T2EXPMPS:
    case T30_ERR_RX_T2EXPRR:
    case T30_ERR_RX_T2EXP:
    case T30_ERR_T3_EXPIRED:
      return "Linjen tystnade och avs\xE4ndaren h\xF6rdes inte av igen.";
    case T30_ERR_RX_DCNWHY:
    case T30_ERR_RX_DCNDATA:
    case T30_ERR_RX_DCNFAX:
    case T30_ERR_RX_DCNPHD:
    case T30_ERR_RX_DCNRRD:
    case T30_ERR_RX_DCNNORTN:
    case T30_ERR_CALLDROPPED:
      // This is the one reason that depends on `pages`: with 0 the sender hung up before a page
      // came, with 1 or more in the middle of the fax.
      return pages == 0 ? "Avs\xE4ndaren lade p\xE5 innan n\xE5gon sida kom fram."
                        : "Avs\xE4ndaren lade p\xE5 mitt i faxet.";
    case T30_ERR_RETRYDCN:
      return "F\xF6r m\xE5nga trasiga rader: avs\xE4ndaren gav upp efter att ha skickat om sidan.";
    case T30_ERR_INCOMPATIBLE:
    case T30_ERR_RX_INCAPABLE:
    case T30_ERR_TX_INCAPABLE:
    case T30_ERR_NORESSUPPORT:
    case T30_ERR_NOSIZESUPPORT:
      return "Avs\xE4ndarens faxapparat skickar p\xE5 ett s\xE4tt som Pelmora inte kan ta emot.";
    case T30_ERR_FILEERROR:
    case T30_ERR_NOMEM:
      return "Sidan kunde inte sparas p\xE5 disken.";
    case T30_ERR_RX_ECMPHD:
    case T30_ERR_RX_INVALCMD:
    case T30_ERR_UNEXPECTED:
    case T30_ERR_RX_GOTDCS:
      return "Avs\xE4ndaren skickade n\xE5got som inte f\xF6ljer faxprotokollet.";
    default:
      return "Faxet kom inte fram helt.";
  }
}

}  // namespace

std::string PagesText(int pages) {
  // The singular is for 1 alone: 0 gives "0 sidor".
  return std::to_string(pages) + (pages == 1 ? " sida" : " sidor");
}

std::string T30FailureText(int completion, int pages) {
  std::string text(Reason(completion, pages));
  const char* code = t30_completion_code_to_str(completion);
  // Without words for the code the parentheses are dropped.
  if (code != nullptr && *code != '\0') text += " (" + std::string(code) + ")";
  return text + KeptPages(pages);
}

std::string ModemRefusedText(std::string_view command) {
  return "Modemet v\xE4grade " + std::string(command) +
         " (svarade ERROR). Det kan vara ett modem som inte klarar fax av klass 1.";
}

}  // namespace pelmora
