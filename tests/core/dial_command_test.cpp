#include "call/dial_command.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace pelmora {
namespace {

struct DialCase {
  std::string registry;
  std::string fax;
  int pause_units;
  std::string code;
  std::string line;
};

TEST(DialCommandTest, BuildsTheCommandLine) {
  const DialCase cases[] = {
      {"0771252525", "FAXNUMBER", 1, "212223123",
       "ATDT0771252525,,,1,#,212223123#,1,FAXNUMBER#,1,\r\n"},
      {"0771252525", "FAXNUMBER", 3, "212223123",
       "ATDT0771252525,,,,,1,,,#,,,212223123#,,,1,,,FAXNUMBER#,,,1,\r\n"},
      {"0771252525", "FAXNUMBER", 0, "212223123", "ATDT0771252525,,1#212223123#1FAXNUMBER#1,\r\n"},
      {"0771252525", "FAXNUMBER", -4, "212223123", "ATDT0771252525,,1#212223123#1FAXNUMBER#1,\r\n"},
      {"", "08-123 45", 1, "717273   ", "ATDT,,,1,#,717273   #,1,08-123 45#,1,\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.line, CommandLine(BuildDialString(c.registry, c.fax, c.pause_units, c.code)));
  }
}

// Only a hand-edited file holds more than the dialog's 3; a damaged value must not build a line of
// gigabytes, while every value up to the limit keeps its meaning.
TEST(DialCommandTest, PauseUnitsStopAtTen) {
  const std::string ten(10, ',');
  const std::string line_at_ten = "ATDT0771252525,," + ten + "1" + ten + "#" + ten + "212223123#" +
                                  ten + "1" + ten + "FAXNUMBER#" + ten + "1,\r\n";
  for (const std::int32_t units : {10, 11, 1000, 100000000, INT32_MAX}) {
    SCOPED_TRACE(units);
    EXPECT_EQ(line_at_ten,
              CommandLine(BuildDialString("0771252525", "FAXNUMBER", units, "212223123")));
  }
}

}  // namespace
}  // namespace pelmora
