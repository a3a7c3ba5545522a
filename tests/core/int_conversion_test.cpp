/*
 * Checks three ways of turning text into a 32-bit integer against shared tables. Accepted text has
 * to give the same value through all three; for refused text TryStrToInt returns nullopt,
 * StrToIntDef returns its default and StrToInt throws ConvertError, whose message is checked
 * separately.
 */
#include "platform/int_conversion.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/errors.h"

namespace pelmora {
namespace {

struct Accepted {
  std::string_view text;
  std::int32_t value;
};

// Hex digits are a magnitude, not a bit pattern: -$80000000 is the minimum, while $80000000 is
// refused. The minimum is spelled -2147483647 - 1 because 2147483648 does not fit in an int.
constexpr Accepted kAccepted[] = {
    {"0", 0},
    {"42", 42},
    {"+42", 42},
    {"-42", -42},
    {"   7", 7},
    {"  -7", -7},
    {"007", 7},
    {"$1F", 31},
    {"x1f", 31},
    {"X1F", 31},
    {"0x1F", 31},
    {"0X1f", 31},
    {"-$10", -16},
    {"+0x10", 16},
    {"2147483647", 2147483647},
    {"-2147483648", -2147483647 - 1},
    {"-0002147483648", -2147483647 - 1},
    {"-0", 0},
    {"$7FFFFFFF", 2147483647},
    {"-$80000000", -2147483647 - 1},
    {"00000000000000000002147483647", 2147483647},
};

TEST(IntConversion, AcceptsEveryAllowedForm) {
  for (const auto& c : kAccepted) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(TryStrToInt(c.text), c.value);
    EXPECT_EQ(StrToInt(c.text), c.value);
    // No accepted entry has the value -99, so a fallback cannot pass for a parsed result.
    EXPECT_EQ(StrToIntDef(c.text, -99), c.value);
  }
}

constexpr std::string_view kRefused[] = {
    "",
    " ",
    "+",
    "-",
    "$",
    "x",
    "0x",
    "-0x",
    "1 ",
    "1 2",
    "12a",
    "1.0",
    "1e3",
    "\t5",  // only spaces may lead
    "- 5",
    "$-1",
    "0x1G",
    "0b1",
    "$$1",
    "2147483648",
    "-2147483649",
    // The digits reach the negative limit exactly, then one more follows.
    "-21474836480",
    "-$800000000",
    "-000002147483649",
    "$80000000",
    "-$80000001",
    "99999999999999999999",
    "$FFFFFFFFFFFFFFFF1",
};

TEST(IntConversion, RefusesEverythingElse) {
  for (const auto text : kRefused) {
    SCOPED_TRACE("'" + std::string(text) + "'");
    EXPECT_EQ(TryStrToInt(text), std::nullopt);
    EXPECT_EQ(StrToIntDef(text, -99), -99);
    EXPECT_THROW(StrToInt(text), ConvertError);
  }
}

TEST(IntConversion, StrictFormQuotesTheTextExactlyAsGiven) {
  const std::string cases[] = {"", " 5 ", "caf\xE9"};
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    try {
      StrToInt(text);
      // FAIL returns from the test body, so the remaining texts are skipped.
      FAIL() << "no error raised";
    } catch (const ConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + text + "' is not a valid integer value");
    }
  }
}

}  // namespace
}  // namespace pelmora
