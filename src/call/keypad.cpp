#include "call/keypad.h"

namespace pelmora {

void Keypad::BuildTable() {
  std::size_t next = 0;
  for (int key = 0; key < KeyCount; ++key) {
    table_[key].fill('\0');
    for (int slot = 0; slot < KeyLength(key); ++slot) table_[key][slot] = KeypadLetters[next++];
  }
}

const std::string& Keypad::Convert(std::string_view entry) {
  std::string code;
  // Every match appends a pair; a blank or a character not on the keypad gives nothing.
  for (std::size_t place = 0; place < 3 && place < entry.size(); ++place) {
    for (int key = 0; key < KeyCount; ++key) {
      for (int slot = 0; slot < KeyLength(key); ++slot) {
        if (entry[place] == table_[key][slot]) {
          code.push_back(static_cast<char>('0' + key));
          code.push_back(static_cast<char>('0' + slot + 1));
        }
      }
    }
  }
  // The number part goes as typed, blanks included, and nothing is trimmed.
  if (entry.size() > 3) code.append(entry.substr(3, 3));
  reg_code_ = std::move(code);
  entry_ = std::string(entry);
  return reg_code_;
}

bool Keypad::Complete(std::string_view reg_code) {
  const auto first = reg_code.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  const auto last = reg_code.find_last_not_of(' ');
  return last - first + 1 > 8;
}

}  // namespace pelmora
