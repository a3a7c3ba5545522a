#include "call/keypad.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

TEST(KeypadTableTest, WalksTheLettersKeyByKey) {
  Keypad keypad;
  keypad.BuildTable();
  const KeypadTable& t = keypad.Table();
  EXPECT_EQ((std::array<char, 4>{'\xC5', '\xC4', '\xD6', '\0'}), t[0]);
  EXPECT_EQ((std::array<char, 4>{'-', '-', '-', '\0'}), t[1]);
  EXPECT_EQ((std::array<char, 4>{'A', 'B', 'C', '\0'}), t[2]);
  EXPECT_EQ((std::array<char, 4>{'P', 'Q', 'R', 'S'}), t[7]);
  EXPECT_EQ((std::array<char, 4>{'T', 'U', 'V', '\0'}), t[8]);
  EXPECT_EQ((std::array<char, 4>{'W', 'X', 'Y', 'Z'}), t[9]);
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
