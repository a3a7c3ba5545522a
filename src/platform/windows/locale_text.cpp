// On Windows a program's text output is in the ANSI code page of the system, whatever the
// environment says; Windows converts it, through UTF-16, as it converts any code page.
#include "platform/locale_text.h"

#include <windows.h>

#include <charconv>
#include <string>

namespace pelmora {

std::string EnvironmentCodeset() {
  return "CP" + std::to_string(::GetACP());
}

namespace {

std::string AsciiToCp1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) out += static_cast<unsigned char>(c) < 0x80 ? c : '?';
  return out;
}

}  // namespace

std::string LocaleTextToCp1252(std::string_view text, const std::string& codeset) {
  if (text.empty()) return "";
  UINT code_page = 0;
  if (codeset == "UTF-8") {
    code_page = CP_UTF8;
  } else if (codeset.starts_with("CP")) {
    unsigned number = 0;
    const char* end = codeset.data() + codeset.size();
    if (std::from_chars(codeset.data() + 2, end, number).ptr == end) code_page = number;
  }
  // A character set Windows does not know is read as ASCII, as on Linux.
  if (code_page == 0 || ::IsValidCodePage(code_page) == 0) return AsciiToCp1252(text);
  const int size = static_cast<int>(text.size());
  const int wide_size = ::MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
  if (wide_size <= 0) return AsciiToCp1252(text);
  std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
  ::MultiByteToWideChar(code_page, 0, text.data(), size, wide.data(), wide_size);
  // No best fit: a character the code page lacks becomes '?', not a look-alike.
  const int out_size = ::WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, wide.data(), wide_size,
                                             nullptr, 0, "?", nullptr);
  std::string out(static_cast<std::size_t>(out_size), '\0');
  ::WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, wide.data(), wide_size, out.data(), out_size,
                        "?", nullptr);
  return out;
}

}  // namespace pelmora
