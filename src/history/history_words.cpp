#include "history/history_words.h"

namespace pelmora {
namespace {

bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

// A zero byte too: no word holds one, and a query language would take it for the end of its text.
bool IsSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0';
}

char Lower(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c += 0x20;
  if (c == 0x8A || c == 0x8C || c == 0x8E) c += 0x10;  // Š Œ Ž
  if (c == 0x9F) c = 0xFF;                             // Ÿ
  return static_cast<char>(c);
}

}  // namespace

bool IsWordByte(unsigned char c) {
  if (c < 0x80) return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  switch (c) {
    case 0x83:  // ƒ
    case 0x88:  // ˆ, a modifier letter
    case 0x8A:  // Š
    case 0x8C:  // Œ
    case 0x8E:  // Ž
    case 0x9A:  // š
    case 0x9C:  // œ
    case 0x9E:  // ž
    case 0x9F:  // Ÿ
    case 0xAA:  // ª
    case 0xB2:  // ²
    case 0xB3:  // ³
    case 0xB5:  // µ
    case 0xB9:  // ¹
    case 0xBA:  // º
    case 0xBC:  // ¼
    case 0xBD:  // ½
    case 0xBE:  // ¾
      return true;
    default:
      // À to ÿ but × and ÷.
      return c >= 0xC0 && c != 0xD7 && c != 0xF7;
  }
}

std::string RegistrationWords(std::string_view registration) {
  std::string words(registration);
  std::string parts;
  for (std::size_t i = 0; i < registration.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(registration[i]);
    if (i > 0 && IsDigit(c) != IsDigit(static_cast<unsigned char>(registration[i - 1]))) {
      parts += ' ';
    }
    parts += static_cast<char>(c);
  }
  if (parts != words) words += " " + parts;
  return words;
}

std::vector<std::string_view> SearchPieces(std::string_view typed) {
  std::vector<std::string_view> pieces;
  std::size_t at = 0;
  while (at < typed.size()) {
    while (at < typed.size() && IsSpace(static_cast<unsigned char>(typed[at]))) ++at;
    std::size_t end = at;
    while (end < typed.size() && !IsSpace(static_cast<unsigned char>(typed[end]))) ++end;
    const std::string_view piece = typed.substr(at, end - at);
    at = end;
    bool has_word = false;
    for (const char c : piece) has_word = has_word || IsWordByte(static_cast<unsigned char>(c));
    if (has_word) pieces.push_back(piece);
  }
  return pieces;
}

std::vector<std::string> LowerWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text) {
    if (IsWordByte(static_cast<unsigned char>(c))) {
      word += Lower(static_cast<unsigned char>(c));
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

}  // namespace pelmora
