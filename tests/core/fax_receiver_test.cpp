#include "fax/fax_receiver.h"

#include <poll.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fax/fax_folder.h"
#include "fax_line.h"
#include "modem_pty.h"
#include "platform/errors.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using test_support::FaxCallBackLine;
using test_support::ModemPty;
using test_support::TempFolder;
using Kind = EfaxReport::Kind;

class FakeView : public FaxReceiverView {
 public:
  void ShowState(std::string_view text) override { states.emplace_back(text); }
  void ShowPage(const std::string& path) override { pages.push_back(path); }
  void ShowFailure(std::string_view message) override { failures.emplace_back(message); }

  std::vector<std::string> states;
  std::vector<std::string> pages;
  std::vector<std::string> failures;
};

// Follows efax until it ends, as the window's notifier would; the bound only turns a hang into a
// failure.
void RunToEnd(FaxReceiver& receiver, std::chrono::seconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (receiver.Running() && std::chrono::steady_clock::now() < deadline) {
    pollfd ready[2] = {{receiver.OutputFd(), POLLIN, 0}, {receiver.PageFilesFd(), POLLIN, 0}};
    ::poll(ready, 2, 200);
    if (ready[1].revents & POLLIN) receiver.ReadPageFiles();
    receiver.ReadOutput();
  }
  EXPECT_FALSE(receiver.Running()) << "efax still running";
}

// Lines as efax 0.9a writes them while it receives a page.
struct LineCase {
  const char* line;
  Kind kind;
  const char* path;
  const char* text;
};

void PrintTo(const LineCase& c, std::ostream* out) {
  *out << '"' << c.line << '"';
}

class EfaxLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(EfaxLineTest, Parses) {
  const EfaxReport report = ParseEfaxLine(GetParam().line);
  EXPECT_EQ(GetParam().kind, report.kind);
  EXPECT_EQ(GetParam().path, report.path);
  EXPECT_EQ(GetParam().text, report.text);
}

INSTANTIATE_TEST_SUITE_P(
    Log, EfaxLineTest,
    testing::Values(
        LineCase{"efax: 55:23 fax call answered", Kind::kAnswered, "", ""},
        LineCase{"efax: 55:30 sent CFR - channel OK", Kind::kPageStarts, "", ""},
        LineCase{"efax: 56:29 received MPS - not done", Kind::kPageStarts, "", ""},
        LineCase{"efax: 55:43 received -> /f/2026-12-16_005523.001", Kind::kPageReceived,
                 "/f/2026-12-16_005523.001", ""},
        LineCase{"efax: 55:44 wrote /f/a b.001 as 1728x1100 pixel 204x196 dpi TIFF page "
                 "(20966 bytes)",
                 Kind::kPageWritten, "/f/a b.001", ""},
        LineCase{"efax: 55:46 removed /f/2026-12-16_005523.002\r", Kind::kPageRemoved,
                 "/f/2026-12-16_005523.002", ""},
        LineCase{"efax: 05:55 Error: can't open serial port /dev/x: No such file or directory",
                 Kind::kError, "", "can't open serial port /dev/x: No such file or directory"},
        // Look-alikes that are not progress.
        LineCase{"efax: 55:43 received 1100 lines, 0 errors", Kind::kOther, "", ""},
        LineCase{"efax: 55:44 received EOP - done", Kind::kOther, "", ""},
        LineCase{"efax: Wed Dec 16 00:55:18 2026 efax v 0.9a-001114", Kind::kOther, "", ""},
        LineCase{"received -> /f/x.001", Kind::kOther, "", ""},
        LineCase{"", Kind::kOther, "", ""}));

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(FaxFolderTest, FollowsTheDataHomeOfTheBaseDirectoryRules) {
  const ScopedEnv home("HOME", "/home/anna");
  struct Case {
    const char* data_home;
    const char* folder;
  };
  for (const Case& c :
       {Case{"/data", "/data/pelmora/fax"}, Case{nullptr, "/home/anna/.local/share/pelmora/fax"},
        Case{"", "/home/anna/.local/share/pelmora/fax"},
        Case{"relative", "/home/anna/.local/share/pelmora/fax"}}) {
    const ScopedEnv data_home("XDG_DATA_HOME", c.data_home);
    EXPECT_EQ(c.folder, FaxFolder()) << (c.data_home ? c.data_home : "(unset)");
  }
}

TEST(FaxFolderTest, IsMadeForTheUserAlone) {
  TempFolder temp;
  const std::string folder = temp.File("a/b/fax");
  MakeFaxFolder(folder);
  EXPECT_EQ(std::filesystem::perms::owner_all,
            std::filesystem::status(folder).permissions() & std::filesystem::perms::all);
}

TEST(FaxReceiverTest, EfaxThatIsNotInstalledIsReported) {
  TempFolder temp;
  const ScopedEnv path("PATH", temp.Path().c_str());
  FakeView view;
  FaxReceiver receiver(view);
  try {
    receiver.Start("/dev/null", temp.File("fax"), "");
    FAIL() << "started";
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find("efax"), std::string::npos) << error.what();
  }
  EXPECT_FALSE(receiver.Running());
}

TEST(FaxReceiverTest, APortThatCannotBeOpenedGivesEfaxsOwnWords) {
  TempFolder temp;
  FakeView view;
  FaxReceiver receiver(view);
  receiver.Start(temp.File("no-such-port"), temp.File("fax"), "");
  RunToEnd(receiver, 30s);
  ASSERT_EQ(1u, view.failures.size());
  EXPECT_NE(view.failures[0].find("Faxmottagningen misslyckades."), std::string::npos);
  EXPECT_NE(view.failures[0].find(temp.File("no-such-port")), std::string::npos)
      << view.failures[0];
  EXPECT_EQ(view.failures[0], view.states.back());
}

TEST(FaxReceiverTest, StopWhileWaitingReleasesThePortAtOnce) {
  TempFolder temp;
  ModemPty modem;
  modem.CloseSlave();
  FakeView view;
  FaxReceiver receiver(view);
  receiver.Start(modem.SlavePath(), temp.File("fax"), "");
  ASSERT_EQ(std::vector<std::string>{std::string(kWaitingForCall)}, view.states);
  // efax has the port once it talks to the modem.
  const auto opened_by = std::chrono::steady_clock::now() + 10s;
  while (modem.HungUp() && std::chrono::steady_clock::now() < opened_by) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(modem.Receive(1).empty()) << "efax never wrote to the modem";
  EXPECT_FALSE(modem.HungUp());

  receiver.Stop();
  EXPECT_FALSE(receiver.Running());
  const auto deadline = std::chrono::steady_clock::now() + 1s;
  while (!modem.HungUp() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(modem.HungUp()) << "the port is still held a second after stopping";
  EXPECT_TRUE(view.failures.empty());
}

// A real call-back over the simulated line, two pages, the line going dead in the second.
TEST(FaxReceiverTest, ACallThatBreaksOffMidPageKeepsThePagesBeforeIt) {
  TempFolder temp;
  ModemPty modem;
  modem.CloseSlave();
  const std::string folder = temp.File("fax");
  FakeView view;
  FaxReceiver receiver(view);
  FaxCallBackLine line(modem, temp.Path().string(), "ABC123", 2, true);
  receiver.Start(modem.SlavePath(), folder, "08123456");
  RunToEnd(receiver, 150s);
  EXPECT_EQ(faxsim::CallBackOutcome::kBroken, line.Outcome()) << line.Report();

  ASSERT_EQ(1u, view.pages.size());
  ASSERT_EQ(1u, view.failures.size());
  EXPECT_EQ("Samtalet br\xF6ts. 1 sida togs emot.", view.failures[0]);
  EXPECT_NE(std::find(view.states.begin(), view.states.end(), ReceivingPageText(2)),
            view.states.end());

  // The first page is kept, under a name of its date and time, and nothing of the second.
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    files.push_back(entry.path().string());
  }
  ASSERT_EQ(std::vector<std::string>{view.pages[0]}, files);
  EXPECT_TRUE(view.pages[0].ends_with("_sida1.tif")) << view.pages[0];
  EXPECT_FALSE(PageBitmap(view.pages[0]).empty());
}

}  // namespace
}  // namespace pelmora
