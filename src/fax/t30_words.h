#pragma once
// What ended a fax reception, in plain Swedish words (Windows-1252): T.30's completion codes and
// the modem's own failures as the user should hear them.

#include <string>
#include <string_view>

namespace pelmora {

std::string PagesText(int pages);  // "1 sida", "2 sidor"

// Why a reception that ended with T.30's `completion` (spandsp's T30_ERR_*) after `pages` whole
// pages did not end well; `answered` tells whether a fax machine was on the line at all.
std::string T30FailureText(int completion, int pages);

inline constexpr std::string_view kModemSilent =
    "Modemet svarar inte. Kontrollera att det \xE4r p\xE5slaget och anslutet till porten.";
inline constexpr std::string_view kNotFaxModem =
    "Modemet svarade inte som ett faxmodem (AT+FCLASS=1 gick inte). Faxmottagning kr\xE4ver ett "
    "faxmodem av klass 1.";
inline constexpr std::string_view kClass2Only =
    "Modemet \xE4r ett faxmodem av klass 2 eller 2.0, men Pelmora tar emot fax med modem av klass "
    "1, som de flesta faxmodem \xE4r. Anv\xE4nd ett modem som klarar klass 1 (AT+FCLASS=1).";
inline constexpr std::string_view kNoFaxMachine =
    "Samtalet besvarades, men ingen faxapparat svarade.";
inline constexpr std::string_view kModemGone = "Modemet f\xF6rsvann under mottagningen.";

// The modem said ERROR or +FCERROR to `command` where it must not.
std::string ModemRefusedText(std::string_view command);

}  // namespace pelmora
