// A page read by the page reader in a process of its own: the real reader for what it reads, and
// stand-ins for a reader that is missing, crashes or hangs.

#include "page_text/page_text.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fax_page.h"
#include "read_as_sent.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

using test_support::ReadBytes;
using test_support::ReadsAsSent;
using test_support::TempFolder;
using test_support::WriteBytes;

bool WaitReadable(int fd) {
  pollfd ready{fd, POLLIN, 0};
  // The bound only turns a hang into a failure.
  return ::poll(&ready, 1, 120'000) == 1 && (ready.revents & POLLIN);
}

// The page comes through a pipe the test holds: until the test writes it, the reading cannot
// have finished, so the constructor returning at all shows it does not wait for the reading.
TEST(PageReadingTest, ReturnsAtOnceAndSignalsWhenDone) {
  TempFolder folder;
  const std::string path = folder.File("page.001");
  ASSERT_EQ(0, ::mkfifo(path.c_str(), 0600));
  PageReading reading(path);
  EXPECT_FALSE(reading.Done());
  EXPECT_EQ("", reading.Result().text);
  pollfd ready{reading.DoneFd(), POLLIN, 0};
  EXPECT_EQ(0, ::poll(&ready, 1, 0));

  const std::string pbm = faxsim::Pbm(faxsim::AnswerPage("ABC123"));
  // Once the reader has the pipe open: a reader that never comes fails the test, not hangs it.
  int pipe = -1;
  for (int i = 0; i < 12000 && pipe < 0 && !reading.Done(); ++i) {
    pipe = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (pipe < 0) ::poll(nullptr, 0, 10);
  }
  ASSERT_GE(pipe, 0) << reading.Result().note;
  ::fcntl(pipe, F_SETFL, 0);
  for (std::size_t written = 0; written < pbm.size();) {
    const ssize_t n = ::write(pipe, pbm.data() + written, pbm.size() - written);
    ASSERT_GT(n, 0);
    written += static_cast<std::size_t>(n);
  }
  ::close(pipe);

  ASSERT_TRUE(WaitReadable(reading.DoneFd()));
  EXPECT_TRUE(reading.Done());
  EXPECT_TRUE(ReadsAsSent(faxsim::AnswerText("ABC123"), reading.Result()));
  // The text ends at its last line.
  ASSERT_FALSE(reading.Result().text.empty());
  EXPECT_NE('\n', reading.Result().text.back());
  // It stays readable for a second look.
  EXPECT_TRUE(WaitReadable(reading.DoneFd()));
}

TEST(PageReadingTest, ReadsPagesSideBySide) {
  TempFolder folder;
  const std::string registration =
      "\xC5\xC4\xD6"
      "321";
  const std::vector<faxsim::FaxPage> pages = faxsim::Answer(registration, 2);
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    paths.push_back(folder.File("page.00" + std::to_string(i + 1)));
    faxsim::WriteTiff({pages[i]}, paths.back());
  }
  PageReading first(paths[0]);
  PageReading second(paths[1]);
  ASSERT_TRUE(WaitReadable(second.DoneFd()));
  ASSERT_TRUE(WaitReadable(first.DoneFd()));
  EXPECT_TRUE(ReadsAsSent(faxsim::AnswerText(registration, 1, 2), first.Result()));
  EXPECT_TRUE(ReadsAsSent(faxsim::AnswerText(registration, 2, 2), second.Result()));
}

// What the reader says of a page with no text comes out as the page's note.
struct NoteCase {
  const char* name;
  std::optional<std::string> content;  // the page file's; no file when none
  std::string_view note;
};

void PrintTo(const NoteCase& c, std::ostream* out) {
  *out << c.name;
}

class PageReadingNoteTest : public testing::TestWithParam<NoteCase> {};

TEST_P(PageReadingNoteTest, GivesTheReadersNote) {
  const NoteCase& c = GetParam();
  TempFolder folder;
  const std::string path = folder.File("page.001");
  if (c.content) WriteBytes(path, *c.content);
  PageReading reading(path);
  ASSERT_TRUE(WaitReadable(reading.DoneFd()));
  EXPECT_EQ("", reading.Result().text);
  EXPECT_EQ(c.note, reading.Result().note);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PageReadingNoteTest,
    testing::Values(NoteCase{"NotAPage", "not a page", kPageUnreadable},
                    NoteCase{"Missing", std::nullopt, kPageFileMissing},
                    NoteCase{"BlankPage", faxsim::Pbm(faxsim::DrawPage({}, 2200)), kNoTextOnPage}),
    [](const testing::TestParamInfo<NoteCase>& row) { return row.param.name; });

// A reader that fails in its own way: the page is left without text, with a note saying so, and
// whatever the reader wrote before it failed is not taken for the page's text.
struct FailingReaderCase {
  const char* name;
  const char* script;  // the stand-in reader, a shell script; none when null
  std::string_view note;
  // Short only where the limit is the point: a reader that merely starts slowly on a busy machine
  // must not count as hanging.
  std::chrono::milliseconds limit = std::chrono::minutes(2);
};

void PrintTo(const FailingReaderCase& c, std::ostream* out) {
  *out << c.name;
}

class FailingReaderTest : public testing::TestWithParam<FailingReaderCase> {};

TEST_P(FailingReaderTest, LeavesThePageWithoutText) {
  const FailingReaderCase& c = GetParam();
  TempFolder folder;
  const std::string reader = folder.File("reader");
  if (c.script != nullptr) {
    WriteBytes(reader, std::string("#!/bin/sh\n") + c.script + "\n");
    std::filesystem::permissions(reader, std::filesystem::perms::owner_all);
  }
  WriteBytes(folder.File("page.001"), "P1\n1 1\n1\n");
  PageReading reading(folder.File("page.001"), PageReader{reader, c.limit});
  ASSERT_TRUE(WaitReadable(reading.DoneFd()));
  EXPECT_EQ("", reading.Result().text);
  EXPECT_EQ(c.note, reading.Result().note);
}

INSTANTIATE_TEST_SUITE_P(
    Readers, FailingReaderTest,
    testing::Values(
        FailingReaderCase{"Missing", nullptr, kNoPageReader},
        FailingReaderCase{"Killed", "printf 'Halva sidan'\nkill -KILL $$", kPageReaderFailed},
        FailingReaderCase{"Crashed", "printf 'Halva sidan'\nkill -SEGV $$", kPageReaderFailed},
        FailingReaderCase{"Hangs", "printf 'Halva sidan'\nexec sleep 600", kPageReaderTooSlow,
                          std::chrono::milliseconds(300)},
        FailingReaderCase{"UnknownExitCode", "printf 'Halva sidan'\nexit 9", kPageReaderFailed},
        FailingReaderCase{"WrongUsage", "exit 64", kPageReaderFailed},
        FailingReaderCase{"TextButNone", "exit 0", kNoTextOnPage}),
    [](const testing::TestParamInfo<FailingReaderCase>& row) { return row.param.name; });

// A reading let go before it is done ends its reader; nothing of it is left running.
TEST(PageReadingTest, EndsTheReaderWhenLetGo) {
  TempFolder folder;
  const std::string reader = folder.File("reader");
  const std::string pid_file = folder.File("pid");
  WriteBytes(reader, "#!/bin/sh\necho $$ > '" + pid_file + "'\nexec sleep 600\n");
  std::filesystem::permissions(reader, std::filesystem::perms::owner_all);
  WriteBytes(folder.File("page.001"), "P1\n1 1\n1\n");
  pid_t pid = 0;
  {
    PageReading reading(folder.File("page.001"), PageReader{reader, std::chrono::minutes(2)});
    // Until the reader has said who it is; the page's reading goes on meanwhile.
    for (int i = 0; i < 12000 && pid == 0; ++i) {
      const std::string said = ReadBytes(pid_file).value_or("");
      if (!said.empty() && said.back() == '\n') pid = std::stoi(said);
      if (pid == 0) ::poll(nullptr, 0, 10);
    }
    ASSERT_NE(0, pid);
    EXPECT_FALSE(reading.Done());
  }
  // Ended and waited for: not even a zombie of it is left.
  EXPECT_EQ(-1, ::kill(pid, 0));
  EXPECT_EQ(ESRCH, errno);
}

}  // namespace
}  // namespace pelmora
