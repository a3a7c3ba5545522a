// pelmora-read-page as the program runs it: the page's file in, its text out, and the exit code and
// message for each way there is none.

#include <poll.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fax_page.h"
#include "page_files.h"
#include "page_text/page_reader_exit.h"
#include "page_text/page_text.h"
#include "platform/child_process.h"
#include "platform/cp1252.h"
#include "read_as_sent.h"
#include "scoped_env.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

using test_support::EfaxTiff;
using test_support::Form;
using test_support::PageFile;
using test_support::ReadsAsSent;
using test_support::TempFolder;
using test_support::WriteBytes;

// The bound only turns a hang into a failure.
constexpr auto kLimit = std::chrono::minutes(2);

// The arguments go to the reader as they are, after its path. A failing run is expected to leave
// `output` empty, so messages have to be looked for with Said.
ProgramRun ReadPage(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{PELMORA_READ_PAGE};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunWithin(argv, kLimit, -1);
}

// Standard output and error together, as a person at a terminal sees them.
std::string Said(const std::vector<std::string>& arguments) {
  ChildProcess reader;
  std::vector<std::string> argv{PELMORA_READ_PAGE};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  reader.Start(argv);
  std::string said;
  // Each pass takes what has arrived and then sleeps in poll until there is more, so the loop
  // neither spins nor misses the end of the output.
  while (reader.ReadOutput(said)) {
    pollfd ready{reader.OutputFd(), POLLIN, 0};
    ::poll(&ready, 1, 120'000);
  }
  reader.Wait();
  return said;
}

TEST(ReadPageProgramTest, WritesThePagesTextEndingAtItsLastLine) {
  TempFolder folder;
  const std::string path = PageFile(faxsim::AnswerPage("ABC123"), Form::kEfaxTiff, folder);
  const ProgramRun run = ReadPage({"--windows-1252", path});
  // Stops here if the reader was killed or ran out of time, since the exit code means something
  // only after a normal exit.
  ASSERT_EQ(ProgramRun::End::kExited, run.end);
  EXPECT_EQ(static_cast<int>(PageReaderExit::kRead), run.exit_code);
  EXPECT_TRUE(ReadsAsSent(faxsim::AnswerText("ABC123"), PageText{run.output, ""}));
  // Calling back() on an empty string is undefined, so the test must not go on without text.
  ASSERT_FALSE(run.output.empty());
  EXPECT_NE('\n', run.output.back());
}

// The text is Windows-1252 when the program asks for it, as the program keeps text; else in the
// locale's character set, as a terminal shows it.
TEST(ReadPageProgramTest, WritesWindows1252WhenAskedElseTheLocalesCharacterSet) {
  TempFolder folder;
  // Two literals, because a hex escape takes in every hex digit that follows: "\xD6987" would be
  // read as one escape, too large for a char.
  const std::string registration =
      "\xC5\xC4\xD6"
      "987";
  const std::string path = PageFile(faxsim::AnswerPage(registration), Form::kSentTiff, folder);
  const ProgramRun cp1252 = ReadPage({"--windows-1252", path});
  EXPECT_EQ(static_cast<int>(PageReaderExit::kRead), cp1252.exit_code);
  EXPECT_NE(std::string::npos, cp1252.output.find_first_of("\xC5\xC4\xD6")) << cp1252.output;
  // No UTF-8 lead byte of theirs.
  EXPECT_EQ(std::string::npos, cp1252.output.find('\xC3')) << cp1252.output;

  // The UTF-8 row expects exactly the Windows-1252 output converted. The row without a text is
  // checked only for its digits and for bytes below 0x80.
  const struct {
    const char* locale;
    std::string text;
  } locales[] = {
      {"C.UTF-8", Cp1252ToUtf8(cp1252.output)},
      // ASCII: iconv spells what it lacks as near as it can, never a byte above 0x7F.
      {"C", ""},
  };
  for (const auto& l : locales) {
    SCOPED_TRACE(l.locale);
    // Set before the reader starts, so that it inherits the value. LC_ALL outranks LANG and the
    // other LC_ variables, whatever the test run itself has set.
    const test_support::ScopedEnv locale("LC_ALL", l.locale);
    const ProgramRun run = ReadPage({path});
    EXPECT_EQ(static_cast<int>(PageReaderExit::kRead), run.exit_code);
    if (!l.text.empty()) {
      EXPECT_EQ(l.text, run.output);
    } else {
      EXPECT_NE(std::string::npos, run.output.find("987")) << run.output;
      // Without the cast a signed char would pass wrongly: 0xC5 is -59 as a signed char, which is
      // less than 0x80.
      for (const char c : run.output) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << run.output;
    }
  }
}

TEST(ReadPageProgramTest, HelpPrintsTheUsageAndEndsWell) {
  // The second case shows that --help wins over the other arguments; no page.001 is made for it.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help"}, {"--windows-1252", "--help", "page.001"}}) {
    const ProgramRun run = ReadPage(arguments);
    ASSERT_EQ(ProgramRun::End::kExited, run.end);
    EXPECT_EQ(0, run.exit_code);
    EXPECT_NE(std::string::npos, run.output.find("pelmora-read-page [--windows-1252] SIDFIL"))
        << run.output;
    // C3 A4 is the UTF-8 form of ä. The escape needs no split here, since the n after it is not a
    // hex digit.
    EXPECT_NE(std::string::npos, run.output.find("Anv\xC3\xA4ndning")) << "the locale's UTF-8";
  }
}

// The arguments come from a function because the folder exists only while the test runs, not when
// the cases are listed. A plain function pointer is enough, as the lambdas capture nothing.
struct NoTextCase {
  const char* name;
  PageReaderExit exit;
  // Writes the page's file into the folder and answers the reader's arguments.
  std::vector<std::string> (*arguments)(const TempFolder& folder);
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const NoTextCase& c, std::ostream* out) {
  *out << c.name;
}

class ReadPageNoTextTest : public testing::TestWithParam<NoTextCase> {};

// Runs the reader twice with the same arguments: once for the exit code and the empty standard
// output, once for the message a person would see.
TEST_P(ReadPageNoTextTest, SaysWhyWithItsExitCode) {
  const NoTextCase& c = GetParam();
  TempFolder folder;
  const std::vector<std::string> arguments = c.arguments(folder);
  const ProgramRun run = ReadPage(arguments);
  ASSERT_EQ(ProgramRun::End::kExited, run.end);
  EXPECT_EQ(static_cast<int>(c.exit), run.exit_code);
  EXPECT_EQ("", run.output);
  // The message names the file and says why, in the terminal's UTF-8.
  const std::string said = Said(arguments);
  // Wrong usage is answered with the usage line, not with a file's name. This branch also keeps
  // front() away from the case whose argument list is empty.
  if (c.exit == PageReaderExit::kUsage) {
    EXPECT_NE(std::string::npos, said.find("pelmora-read-page [--windows-1252] SIDFIL")) << said;
  } else {
    EXPECT_NE(std::string::npos, said.find(arguments.front())) << said;
    // The note is kept in Windows-1252, so it is converted before being compared with UTF-8
    // output.
    EXPECT_NE(std::string::npos, said.find(Cp1252ToUtf8(NoteFor(c.exit)))) << said;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ReadPageNoTextTest,
    testing::Values(NoTextCase{"BlankPage", PageReaderExit::kNoText,
                               [](const TempFolder& folder) -> std::vector<std::string> {
                                 // A page drawn without any lines: a valid image, so the reader
                                 // must say that it has no text, not that it is unreadable.
                                 return {
                                     PageFile(faxsim::DrawPage({}, 2200), Form::kEfaxTiff, folder)};
                               }},
                    NoTextCase{"DamagedTiff", PageReaderExit::kUnreadable,
                               [](const TempFolder& folder) -> std::vector<std::string> {
                                 const std::string path = folder.File("page.001");
                                 // The first 300 bytes keep the start of a TIFF but not the whole
                                 // file, so the reader has to notice the damage beyond the header.
                                 WriteBytes(
                                     path,
                                     EfaxTiff(faxsim::AnswerPage("ABC123"), folder).substr(0, 300));
                                 return {path};
                               }},
                    NoTextCase{"NotAPage", PageReaderExit::kUnreadable,
                               [](const TempFolder& folder) -> std::vector<std::string> {
                                 WriteBytes(folder.File("page.001"), "Hej hej\n");
                                 return {folder.File("page.001")};
                               }},
                    NoTextCase{"MissingFile", PageReaderExit::kMissing,
                               [](const TempFolder& folder) -> std::vector<std::string> {
                                 // Only names the file; nothing is written there.
                                 return {folder.File("page.001")};
                               }},
                    NoTextCase{"NoFileGiven", PageReaderExit::kUsage,
                               [](const TempFolder&) -> std::vector<std::string> { return {}; }},
                    NoTextCase{"UnknownOption", PageReaderExit::kUsage,
                               [](const TempFolder& folder) -> std::vector<std::string> {
                                 // No page.001 exists here either, yet wrong usage is expected and
                                 // not a missing file: the options have to be judged first.
                                 return {"--utf-8", folder.File("page.001")};
                               }},
                    NoTextCase{"TwoFilesGiven", PageReaderExit::kUsage,
                               [](const TempFolder& folder) -> std::vector<std::string> {
                                 // Neither file exists, so this too holds only if the arguments
                                 // are counted before a file is looked for.
                                 return {folder.File("page.001"), folder.File("page.002")};
                               }}),
    [](const testing::TestParamInfo<NoTextCase>& row) { return row.param.name; });

}  // namespace
}  // namespace pelmora
