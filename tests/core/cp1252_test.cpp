#include "platform/cp1252.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

TEST(Cp1252Test, EveryByteRoundTrips) {
  for (int b = 0; b < 256; ++b) {
    unsigned char back = 0;
    ASSERT_TRUE(UnicodeToCp1252(Cp1252ToUnicode(static_cast<unsigned char>(b)), back)) << b;
    EXPECT_EQ(b, back);
  }
}

TEST(Cp1252Test, KnownCharacters) {
  EXPECT_EQ(U"\u00C5\u00C4\u00D6\u20AC\u2019\u0178", DecodeCp1252("\xC5\xC4\xD6\x80\x92\x9F"));
  EXPECT_EQ("L\xE4gg P\xE5", EncodeCp1252(U"L\u00E4gg P\u00E5"));
  // A code point the code page lacks, and a C1 control it has (0x80 is the euro sign, not U+0080).
  EXPECT_EQ("a?b?", EncodeCp1252(U"a\u4E2Db\u0080"));
}

TEST(Cp1252Test, FileNamesFromUtf8) {
  EXPECT_EQ("/home/h\xE4mta/pelmora.ini", Utf8ToCp1252("/home/h\xC3\xA4mta/pelmora.ini"));
  EXPECT_EQ("\x80 \x9F", Utf8ToCp1252("\xE2\x82\xAC \xC5\xB8"));
  // A character the code page lacks, a stray continuation byte and a cut-off sequence.
  const std::string broken = std::string("a\xE4\xB8\xAD") + "b\x80" + "c\xC3";
  EXPECT_EQ("a?b?c?", Utf8ToCp1252(broken));
}

TEST(Cp1252Test, ToUtf8AndBack) {
  EXPECT_EQ(
      "\xC3\x85\xC3\x84\xC3\x96"
      "888 \xE2\x82\xAC",
      Cp1252ToUtf8("\xC5\xC4\xD6"
                   "888 \x80"));
  std::string every_byte;
  for (int b = 1; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  EXPECT_EQ(every_byte, Utf8ToCp1252(Cp1252ToUtf8(every_byte)));
}

}  // namespace
}  // namespace pelmora
