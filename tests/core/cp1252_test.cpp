#include "platform/cp1252.h"

#include <iconv.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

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

// The C library's own converter: what the code page means, known apart from our table. Nothing
// for a byte it leaves undefined.
std::optional<std::string> SystemCp1252ToUtf8(unsigned char byte) {
  const iconv_t converter = iconv_open("UTF-8", "CP1252");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "no CP1252 in iconv";
    return std::nullopt;
  }
  char in[1] = {static_cast<char>(byte)};
  char out[8] = {};
  char* in_at = in;
  char* out_at = out;
  std::size_t in_left = sizeof in;
  std::size_t out_left = sizeof out;
  const bool converted = iconv(converter, &in_at, &in_left, &out_at, &out_left) != std::size_t(-1);
  iconv_close(converter);
  if (!converted) return std::nullopt;
  return std::string(out, out_at);
}

// Every byte against the system's table, the range 0x80 to 0x9F above all, where the code page
// departs from Latin-1. The five bytes it leaves undefined stand for the C1 control of their
// value, as Windows has them.
TEST(Cp1252Test, EveryByteMeansWhatTheSystemsCodePageSays) {
  int undefined = 0;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    const std::string bytes(1, static_cast<char>(byte));
    SCOPED_TRACE(b);
    const std::optional<std::string> utf8 = SystemCp1252ToUtf8(byte);
    std::string expected;
    if (utf8) {
      expected = *utf8;
    } else {
      ++undefined;
      ASSERT_GE(b, 0x80);
      ASSERT_LE(b, 0x9F);
      expected = {static_cast<char>(0xC2), static_cast<char>(b)};
    }
    EXPECT_EQ(expected, Cp1252ToUtf8(bytes));
    EXPECT_EQ(bytes, Utf8ToCp1252(expected));
  }
  EXPECT_EQ(5, undefined);
}

// A character written with more bytes than it needs is no character: read as the short form,
// "\xC0\xAF" would slip a '/' into a file name. Nor are the UTF-16 surrogates or what lies past
// U+10FFFF. Each byte of such a sequence is replaced, as none of them begins a character.
TEST(Cp1252Test, OverlongAndOutOfRangeUtf8IsReplaced) {
  const struct {
    const char* what;
    std::string utf8;
    std::string shown;
  } cases[] = {
      {"'/' in two bytes",
       "a\xC0\xAF"
       "b",
       "a??b"},
      {"U+007F in two bytes", "\xC1\xBF", "??"},
      {"'/' in three bytes", "\xE0\x80\xAF", "???"},
      {"U+07FF in three bytes", "\xE0\x9F\xBF", "???"},
      {"'/' in four bytes", "\xF0\x80\x80\xAF", "????"},
      {"U+FFFF in four bytes", "\xF0\x8F\xBF\xBF", "????"},
      {"a surrogate", "\xED\xA0\x80", "???"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "????"},
      // The shortest forms next to them stay characters.
      {"U+0080, the smallest in two bytes", "\xC2\x80", "?"},
      {"U+00E4", "\xC3\xA4", "\xE4"},
      {"U+0800, the smallest in three bytes", "\xE0\xA0\x80", "?"},
      {"U+20AC, the euro sign", "\xE2\x82\xAC", "\x80"},
      {"U+D7FF, below the surrogates", "\xED\x9F\xBF", "?"},
      {"U+10000, the smallest in four bytes", "\xF0\x90\x80\x80", "?"},
      {"U+10FFFF, the last", "\xF4\x8F\xBF\xBF", "?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.shown, Utf8ToCp1252(c.utf8));
  }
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
