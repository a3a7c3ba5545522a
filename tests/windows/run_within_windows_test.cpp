// Programs run to their end on Windows, as the page reader is: each argument arrives as it was
// given however Windows' one command line has to quote it, the output and exit code come back, a
// program that does not end is ended at its limit, and one that is not there raises.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/errors.h"
#include "platform/program_files.h"

namespace pelmora {
namespace {

// argument_echo.exe, built beside the tests.
std::string Echo() {
  const std::string self = RunningProgramPath();
  return self.substr(0, self.find_last_of(kFolderSeparators) + 1) + "argument_echo.exe";
}

constexpr auto kLimit = std::chrono::minutes(1);

struct ArgumentsCase {
  const char* name;
  std::vector<std::string> arguments;
};

void PrintTo(const ArgumentsCase& c, std::ostream* out) {
  *out << c.name;
}

class RunWithinArgumentsTest : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(RunWithinArgumentsTest, EachArgumentArrivesAsGiven) {
  std::vector<std::string> argv{Echo()};
  std::string expected;
  for (const std::string& argument : GetParam().arguments) {
    argv.push_back(argument);
    expected += argument + "\n";
  }
  const ProgramRun run = RunWithin(argv, kLimit, -1);
  ASSERT_EQ(ProgramRun::End::kExited, run.end);
  EXPECT_EQ(0, run.exit_code);
  // The C run time writes a line feed as CR LF.
  std::string output;
  for (const char c : run.output) {
    if (c != '\r') output += c;
  }
  EXPECT_EQ(expected, output);
}

INSTANTIATE_TEST_SUITE_P(
    Quoting, RunWithinArgumentsTest,
    testing::Values(ArgumentsCase{"Plain", {"page.001"}},
                    ArgumentsCase{"Blanks", {"C:\\Program Files\\Pelmora\\sida 1.tif"}},
                    ArgumentsCase{"Empty", {"", "after"}},
                    ArgumentsCase{"Quotes", {"say \"hej\"", "\""}},
                    ArgumentsCase{"TrailingBackslashInQuotes", {"C:\\Mina sidor\\", "next"}},
                    ArgumentsCase{"BackslashesBeforeAQuote", {"a\\\\\"b", "c\\\"d e"}},
                    ArgumentsCase{"BackslashesAlone", {"\\\\server\\share\\page.001", "a\\\\b"}},
                    ArgumentsCase{"TabAndLetters", {"a\tb", "\xE5\xE4\xF6 \xC5\xC4\xD6"}}),
    [](const testing::TestParamInfo<ArgumentsCase>& row) { return std::string(row.param.name); });

TEST(RunWithinTest, GivesTheExitCodeAndTheOutputSoFar) {
  const ProgramRun run = RunWithin({Echo(), "text", "--exit-with", "5"}, kLimit, -1);
  ASSERT_EQ(ProgramRun::End::kExited, run.end);
  EXPECT_EQ(5, run.exit_code);
  EXPECT_EQ("text\r\n--exit-with\r\n", run.output);
  // A program that fails has no output to give.
  EXPECT_FALSE(RunForOutput({Echo(), "--exit-with", "3"}, kLimit));
  EXPECT_EQ("x\r\n", RunForOutput({Echo(), "x"}, kLimit).value_or("none"));
}

TEST(RunWithinTest, EndsAProgramThatOutlivesItsLimit) {
  const auto start = std::chrono::steady_clock::now();
  const ProgramRun run = RunWithin({Echo(), "--hang"}, std::chrono::milliseconds(300), -1);
  EXPECT_EQ(ProgramRun::End::kTimedOut, run.end);
  // Returned once it was ended, not when a hanging program might have.
  EXPECT_LT(std::chrono::steady_clock::now() - start, kLimit);
}

TEST(RunWithinTest, AProgramThatIsNotThereRaisesNamingIt) {
  const std::string missing = Echo() + "-not-here.exe";
  try {
    RunWithin({missing}, kLimit, -1);
    FAIL() << "no error";
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find(missing), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace pelmora
