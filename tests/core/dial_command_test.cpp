#include "call/dial_command.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace pelmora
