#pragma once
// The telephone keypad: a registration number's letters become two digits each, the key that
// carries the letter and the letter's place on that key.

#include <array>
#include <string>
#include <string_view>

namespace pelmora {

// Windows-1252: "ÅÄÖ---ABCDEFGHIJKLMNOPQRSTUVWXYZ". The dashes keep key 1 free of letters.
inline constexpr std::string_view KeypadLetters = "\xC5\xC4\xD6---ABCDEFGHIJKLMNOPQRSTUVWXYZ";

inline constexpr int KeyCount = 10;
inline constexpr int MaxKeyLength = 4;

constexpr int KeyLength(int key) {
  return key == 7 || key == 9 ? 4 : 3;
}

using KeypadTable = std::array<std::array<char, MaxKeyLength>, KeyCount>;

class Keypad {
 public:
  // Fills the table by walking KeypadLetters from its first character, key by key.
  void BuildTable();

  const KeypadTable& Table() const { return table_; }

  // Converts the six-character registration entry, keeps the result as RegCode and returns it.
  const std::string& Convert(std::string_view entry);

  const std::string& RegCode() const { return reg_code_; }
  // The entry the code was made from, as given.
  const std::string& Entry() const { return entry_; }

  // A code is worth dialling when, without leading and trailing blanks, it has 9 or more
  // characters.
  static bool Complete(std::string_view reg_code);

 private:
  KeypadTable table_{};
  std::string reg_code_;
  std::string entry_;
};

}  // namespace pelmora
