#include "call/keypad.h"

#include <gtest/gtest.h>

#include <string>

namespace pelmora {
namespace {

// A telephone's keypad as it is printed on the keys: the letters each key carries, in order. Key
// 0 carries Å, Ä and Ö here; key 1 none.
struct PrintedKey {
  char key;
  std::string letters;
};

const PrintedKey kPrintedKeys[] = {
    {'0', "\xC5\xC4\xD6"}, {'2', "ABC"},  {'3', "DEF"}, {'4', "GHI"},  {'5', "JKL"},
    {'6', "MNO"},          {'7', "PQRS"}, {'8', "TUV"}, {'9', "WXYZ"},
};

// Every letter, in each of the three letter places, is keyed as its key and its place on the key.
TEST(KeypadConvertTest, EveryLetterIsItsKeyAndItsPlaceOnTheKey) {
  Keypad keypad;
  keypad.BuildTable();
  int letters = 0;
  for (const PrintedKey& printed : kPrintedKeys) {
    for (std::size_t on_key = 0; on_key < printed.letters.size(); ++on_key) {
      const char letter = printed.letters[on_key];
      const std::string pair{printed.key, static_cast<char>('1' + on_key)};
      ++letters;
      for (std::size_t place = 0; place < 3; ++place) {
        std::string entry = "   123";
        entry[place] = letter;
        SCOPED_TRACE("letter " + std::string(1, letter) + " in place " + std::to_string(place + 1));
        EXPECT_EQ(pair + "123", keypad.Convert(entry));
      }
    }
  }
  EXPECT_EQ(29, letters);  // A to Z and Å, Ä, Ö
}

struct ConvertCase {
  std::string entry;
  std::string code;
  bool complete;
};

TEST(KeypadConvertTest, EntriesGiveTheirCodes) {
  const ConvertCase cases[] = {
      {"ABC123", "212223123", true},
      {"MSZ904", "617494904", true},
      {"\xC5\xC4\xD6"
       "000",
       "010203000", true},
      {"PQR   ", "717273   ", false},
      {"      ", "   ", false},
      {"A C123", "2123123", false},   // a blank letter place shortens the code by two
      {"ABC1 3", "2122231 3", true},  // the inner blank is kept and dialled
      {"ABC+-1", "212223+-1", true},
      {"abc123", "123", false},  // lower case is not on the keypad
      // A dash matches each of key 1's three place-holders; the entry field never lets one in.
      {"A-C123", "2111121323123", true},
      // The fourth place onwards goes as typed, whatever it holds: not looked up on the keypad.
      {"ABC-12", "212223-12", true},
      {"ABC+12", "212223+12", true},
      {"ABC 12", "212223 12", true},
      {"ABC-  ", "212223-  ", false},
      {"ABCD12", "212223D12", true},
      {"AB\xC5"
       "-+-",
       "212201-+-", true},
  };
  Keypad keypad;
  keypad.BuildTable();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(c.code, keypad.Convert(c.entry));
    EXPECT_EQ(c.code, keypad.RegCode());
    EXPECT_EQ(c.complete, Keypad::Complete(c.code));
  }
}

TEST(KeypadConvertTest, NoLetterGivesAPairStartingWithOne) {
  Keypad keypad;
  keypad.BuildTable();
  for (int byte = 1; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    const std::string code = keypad.Convert(std::string(3, c) + "   ");
    if (c == '-') continue;
    ASSERT_TRUE(code.size() == 3 || code.size() == 9) << byte;
    if (code.size() == 9) {
      EXPECT_NE('1', code[0]) << byte;
    }
  }
}

TEST(KeypadCompleteTest, CountsWithoutOuterBlanks) {
  EXPECT_FALSE(Keypad::Complete(""));
  EXPECT_FALSE(Keypad::Complete("  12345678  "));
  EXPECT_TRUE(Keypad::Complete(" 123456789 "));
  EXPECT_TRUE(Keypad::Complete("1234 6789"));
}

}  // namespace
}  // namespace pelmora
