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

}  // namespace
}  // namespace pelmora
