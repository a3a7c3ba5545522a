#pragma once
// Case and blank rules for names and values in files and in the modem's answers: only the letters
// A to Z have a case here, whatever the bytes above 0x7F mean, and only space and tab are blanks.

#include <cstddef>
#include <string_view>

namespace pelmora {

constexpr char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

constexpr bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

constexpr std::string_view TrimBlanksAndTabs(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace pelmora
