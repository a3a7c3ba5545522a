#include "platform/locale_text.h"

#include <string>

#include <gtest/gtest.h>

#include "scoped_env.h"

namespace pelmora {
namespace {

using test_support::ScopedEnv;

// Text in a locale's character set as the core's Windows-1252; the expected bytes are those of the
// code page charts.
TEST(LocaleTextTest, ReadsEachCharacterSetIntoWindows1252) {
  struct Case {
    const char* codeset;
    std::string text;
    std::string cp1252;
  };
  for (const Case& c : {
           Case{"UTF-8", "\xC3\x85tkomst nekas", "\xC5tkomst nekas"},
           Case{"UTF-8", "\xE2\x82\xAC \xE2\x80\xA6 \xC5\x93", "\x80 \x85 \x9C"},
           Case{"UTF-8", "\xD0\xB0", "?"},  // Cyrillic: not in the code page
           Case{"UTF-8", "\xC3(", "?("},    // a sequence cut short
           Case{"ISO-8859-1", "\xC5tkomst \xA4", "\xC5tkomst \xA4"},
           Case{"ISO-8859-15", "\xA4 \xBD", "\x80 \x9C"},  // the euro sign and oe there
           Case{"KOI8-R", "\xC1", "?"},
           Case{"EUC-JP", "a\xA4\xA2z", "a?z"},  // one character of two bytes
           Case{"EUC-JP", "a\xA4", "a?"},        // cut off at the end
           // UTF-7 spells a line break and NUL in base64: the line stays one, with no NUL.
           Case{"UTF-7", "a+AAo-b+AAA-c\nd", "a?b?c\nd"},
           Case{"ANSI_X3.4-1968", "a\xC5", "a?"},  // the C locale's
           Case{"NO-SUCH-CHARACTER-SET", "a\xC5", "a?"},
       }) {
    EXPECT_EQ(c.cp1252, LocaleTextToCp1252(c.text, c.codeset)) << c.codeset << " " << c.text;
  }
}

// The character set a child started now writes in, whatever locale this process has set.
TEST(LocaleTextTest, TheCharacterSetIsTheEnvironmentsLocales) {
  struct Case {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    const char* codeset;
  };
  for (const Case& c : {
           Case{"C.UTF-8", "C", "C", "UTF-8"}, Case{nullptr, "C.UTF-8", "C", "UTF-8"},
           Case{nullptr, nullptr, "C.UTF-8", "UTF-8"},
           Case{"C", "C.UTF-8", "C.UTF-8", "ANSI_X3.4-1968"},
           Case{"xx_XX.UTF-8", nullptr, nullptr, "ANSI_X3.4-1968"},  // not installed
       }) {
    const ScopedEnv lc_all("LC_ALL", c.lc_all);
    const ScopedEnv lc_ctype("LC_CTYPE", c.lc_ctype);
    const ScopedEnv lang("LANG", c.lang);
    EXPECT_EQ(c.codeset, EnvironmentCodeset())
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

}  // namespace
}  // namespace pelmora
