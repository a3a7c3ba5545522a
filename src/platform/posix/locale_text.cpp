#include "platform/locale_text.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cerrno>

#include "platform/cp1252.h"

namespace pelmora {
namespace {

constexpr std::string_view kAscii = "ANSI_X3.4-1968";
// U+FFFD, which the code page lacks: it becomes the replacement character.
constexpr std::string_view kUndecodable = "\xEF\xBF\xBD";

std::string AsciiToCp1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) out += static_cast<unsigned char>(c) < 0x80 ? c : '?';
  return out;
}

// `text` in `codeset` as UTF-8, through iconv; nothing when iconv does not know the character set.
bool ToUtf8(std::string_view text, const std::string& codeset, std::string& utf8) {
  const iconv_t converter = ::iconv_open("UTF-8", codeset.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  char buffer[256];
  while (in_left > 0) {
    char* out = buffer;
    std::size_t out_left = sizeof buffer;
    const std::size_t done = ::iconv(converter, &in, &in_left, &out, &out_left);
    utf8.append(buffer, static_cast<std::size_t>(out - buffer));
    if (done != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    // A byte that is no character there, or a character cut off at the end: one unknown each.
    utf8 += kUndecodable;
    ++in;
    --in_left;
  }
  ::iconv_close(converter);
  return true;
}

}  // namespace

std::string EnvironmentCodeset() {
  const locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return std::string(kAscii);
  std::string codeset = ::nl_langinfo_l(CODESET, locale);
  ::freelocale(locale);
  return codeset;
}

std::string LocaleTextToCp1252(std::string_view text, const std::string& codeset) {
  if (codeset == "UTF-8") return Utf8ToCp1252(text);
  if (codeset == kAscii) return AsciiToCp1252(text);
  // Line by line, each line's line breaks and NULs made '?': a character set with shifts (UTF-7)
  // can spell them in other bytes, and the text keeps the lines its bytes had.
  std::string utf8;
  while (true) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string line;
    if (!ToUtf8(text.substr(0, end), codeset, line)) return AsciiToCp1252(text);
    for (char& c : line) {
      if (c == '\n' || c == '\0') c = '?';
    }
    utf8 += line;
    if (end == text.size()) break;
    utf8 += '\n';
    text.remove_prefix(end + 1);
  }
  return Utf8ToCp1252(utf8);
}

}  // namespace pelmora
