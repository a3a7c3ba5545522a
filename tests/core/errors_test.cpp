/*
 * Pins the rule by which ErrorBoxText ends a message: the last character decides, and a full stop
 * is added only when its byte value lies above that of '.'.
 */
#include "platform/errors.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// '/' (0x2F) comes just after '.' (0x2E) and gets one; ' ', '!' and ')' come before.
TEST(ErrorBoxTextTest, AddsAFullStopAfterCharactersPastThePeriod) {
  const struct {
    std::string message;
    std::string shown;
  } cases[] = {
      {"Done.", "Done."},
      {"Stop!", "Stop!"},
      {"(see above)", "(see above)"},
      {"trailing ", "trailing "},
      {"File not found", "File not found."},
      {"I/O error 103", "I/O error 103."},
      {"'  ' is not a valid integer value", "'  ' is not a valid integer value."},
      {"Slash/", "Slash/."},
      {"L\xE4gg P\xE5", "L\xE4gg P\xE5."},  // bytes past 0x7F come after '.' too
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(c.shown, ErrorBoxText(c.message));
  }
}

}  // namespace
}  // namespace pelmora
