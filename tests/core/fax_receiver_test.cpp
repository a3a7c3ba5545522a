#include "fax/fax_receiver.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "as_nobody.h"
#include "fax/fax_folder.h"
#include "fax/fax_port.h"
#include "fax_line.h"
#include "modem_pty.h"
#include "platform/errors.h"
#include "scoped_env.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using test_support::FaxCallBackLine;
using test_support::ModemPty;
using test_support::ScopedEnv;
using test_support::TempFolder;
using test_support::WriteBytes;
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

// Follows efax until it ends, as the window's notifiers would (the log alone with
// Watch::kLogOnly); the bound only turns a hang into a failure.
enum class Watch { kLogAndFolder, kLogOnly };
void RunToEnd(FaxReceiver& receiver, std::chrono::seconds bound,
              Watch watch = Watch::kLogAndFolder) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (receiver.Running() && std::chrono::steady_clock::now() < deadline) {
    const int files = watch == Watch::kLogAndFolder ? receiver.PageFilesFd() : -1;
    pollfd ready[2] = {{receiver.OutputFd(), POLLIN, 0}, {files, POLLIN, 0}};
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

// efax as a test needs it: a script first on PATH that prints the log lines of a case, writes
// page files where efax would (under the pattern of -r) and ends with the case's exit code. In the
// lines, $P is the pages' common name, $D the device, and `page 001 4096` writes 4096 bytes of
// page 1.
class StandInEfax {
 public:
  StandInEfax(const TempFolder& temp, const std::string& lines, int exit_code) {
    const std::string bin = temp.File("bin");
    std::filesystem::create_directories(bin);
    const std::string script = bin + "/efax";
    test_support::WriteBytes(script,
                             "#!/bin/sh\n"
                             "while [ $# -gt 0 ]; do\n"
                             "  [ \"$1\" = -d ] && D=$2\n"
                             "  [ \"$1\" = -r ] && P=$(date +\"$2\")\n"
                             "  shift\n"
                             "done\n"
                             "log() { printf 'efax: 12:00 %s\\n' \"$*\"; }\n"
                             "page() { head -c \"$2\" /dev/zero > \"$P.$1\"; }\n" +
                                 lines + "\nexit " + std::to_string(exit_code) + "\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    path_.emplace("PATH", (bin + ":/usr/bin:/bin").c_str());
  }

 private:
  std::optional<ScopedEnv> path_;
};

// The folder's files, by name.
std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    files.insert(entry.path().filename().string());
  }
  return files;
}

// `text` with each '@' standing for `device`.
std::string WithDevice(std::string text, const std::string& device) {
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, device);
  return text;
}

// The log of a call whose two pages arrive whole, as efax 0.9a writes it.
constexpr const char* kTwoWholePages = R"log(log 'fax call answered'
log 'sent CSI - answering ID'
log 'sent DIS - answering capabilities'
log 'received DCS - session format'
log 'received TCF - channel check (OK: run of 2700 in 2734)'
log 'sent CFR - channel OK'
page 001 29128
log 'received 2200 lines, 0 errors'
log "received -> $P.001"
log 'received MPS - not done'
log "wrote $P.001 as 1728x2200 pixel 204x196 dpi TIFF page (29128 bytes)"
log 'sent MCF - page OK'
page 002 24133
log 'received 2200 lines, 0 errors'
log "received -> $P.002"
log 'received EOP - done'
log "wrote $P.002 as 1728x2200 pixel 204x196 dpi TIFF page (24133 bytes)"
log 'sent MCF - page OK'
log 'received DCN - disconnect'
page 003 10
log "wrote $P.003 as 1728x0 pixel 204x196 dpi TIFF page (10 bytes)"
rm "$P.003"; log "removed $P.003")log";

struct SessionCase {
  const char* name;
  const char* lines;
  int exit_code;
  std::vector<std::string> progress;  // the states between waiting and the end
  std::string end;                    // the last state; '@' stands for the device
  bool failed;                        // the end is also shown as a failure
  std::vector<std::string> pages;     // how the kept pages' names end, in order
};

void PrintTo(const SessionCase& c, std::ostream* out) {
  *out << c.name;
}

const std::string kNotAnswered;

class FaxSessionTest : public testing::TestWithParam<SessionCase> {};

// A whole reception against efax's log, from waiting to its end: what is shown, and which page
// files are left under which names.
TEST_P(FaxSessionTest, ShowsTheSessionAndKeepsWholePages) {
  const SessionCase& c = GetParam();
  const ScopedEnv locale("LC_ALL", "C.UTF-8");
  TempFolder temp;
  ModemPty modem;
  modem.CloseSlave();
  const StandInEfax efax(temp, c.lines, c.exit_code);
  const std::string folder = temp.File("fax");
  FakeView view;
  FaxReceiver receiver(view);
  receiver.Start("COM1:", modem.SlavePath(), folder, "");
  // The folder tells of a page at a time of its own, as it does with efax; the log alone gives one
  // order of states. The folder's part has tests of its own below.
  RunToEnd(receiver, 30s, Watch::kLogOnly);

  std::vector<std::string> states{std::string(kWaitingForCall)};
  states.insert(states.end(), c.progress.begin(), c.progress.end());
  const std::string end = WithDevice(c.end, modem.SlavePath());
  states.push_back(end);
  EXPECT_EQ(states, view.states);
  EXPECT_EQ(c.failed ? std::vector<std::string>{end} : std::vector<std::string>{}, view.failures);

  // Whole pages only, under their own names; nothing of a page cut off.
  ASSERT_EQ(c.pages.size(), view.pages.size());
  std::set<std::string> kept;
  for (std::size_t i = 0; i < c.pages.size(); ++i) {
    EXPECT_TRUE(view.pages[i].ends_with(c.pages[i])) << view.pages[i];
    EXPECT_EQ(folder, std::filesystem::path(view.pages[i]).parent_path().string());
    kept.insert(std::filesystem::path(view.pages[i]).filename().string());
  }
  EXPECT_EQ(kept, FilesIn(folder));
  EXPECT_EQ(view.pages, receiver.Pages());
}

const std::string kSida1 = ReceivingPageText(1);
const std::string kSida2 = ReceivingPageText(2);

INSTANTIATE_TEST_SUITE_P(
    Log, FaxSessionTest,
    testing::Values(
        SessionCase{"TwoWholePages",
                    kTwoWholePages,
                    0,
                    {std::string(kAnswering), kSida1, kSida2},
                    "Klart: 2 sidor",
                    false,
                    {"_sida1.tif", "_sida2.tif"}},
        SessionCase{"AnsweredButNoPageCame",
                    "log 'fax call answered'\n"
                    "log 'received DCS - session format'\n"
                    "log 'received DCN - disconnect'\n"
                    "page 001 10\n"
                    "log \"wrote $P.001 as 1728x0 pixel 204x196 dpi TIFF page (10 bytes)\"\n"
                    "rm \"$P.001\"; log \"removed $P.001\"",
                    0,
                    {std::string(kAnswering)},
                    "Klart: 0 sidor",
                    false,
                    {}},
        // The line went dead in page 2: efax gives up on it after its own time limits.
        SessionCase{"TheLineDiesInTheSecondPage",
                    "log 'fax call answered'\n"
                    "log 'sent CFR - channel OK'\n"
                    "page 001 29128\n"
                    "log \"received -> $P.001\"\n"
                    "log 'received MPS - not done'\n"
                    "log \"wrote $P.001 as 1728x2200 pixel 204x196 dpi TIFF page (29128 bytes)\"\n"
                    "log 'sent MCF - page OK'\n"
                    "page 002 8482\n"
                    "log 'Warning: 1 reception errors'\n"
                    "log 'received 503 lines, 1 errors'\n"
                    "log 'Error: wrong response to receive-frame command'\n"
                    "log 'Error: timed out waiting for command'\n"
                    "log \"wrote $P.002 as 1728x503 pixel 204x196 dpi TIFF page (8482 bytes)\"\n"
                    "rm \"$P.002\"; log \"removed $P.002\"\n"
                    "log 'done, returning 3 (invalid modem response)'",
                    3,
                    {std::string(kAnswering), kSida1, kSida2},
                    "Samtalet br\xF6ts. 1 sida togs emot.",
                    true,
                    {"_sida1.tif"}},
        // Ended in its first page, efax leaves the page's file behind.
        SessionCase{"EndedInTheFirstPage",
                    "log 'fax call answered'\n"
                    "log 'sent CFR - channel OK'\n"
                    "page 001 4096",
                    5,
                    {std::string(kAnswering), kSida1},
                    "Samtalet br\xF6ts innan n\xE5gon sida kom fram.",
                    true,
                    {}},
        SessionCase{"TheModemDoesNotRespond",
                    "log \"opened $D\"\n"
                    "log 'sync: dropping DTR'\n"
                    "log 'Error: sync: modem not responding'\n"
                    "log 'done, returning 4 (no response from modem)'",
                    4,
                    {},
                    "Modemet p\xE5 COM1 (@) svarar inte. Kontrollera att det \xE4r p\xE5slaget och "
                    "anslutet till porten. (sync: modem not responding)",
                    true,
                    {}},
        SessionCase{"TheDeviceIsInUse",
                    "",
                    1,
                    {},
                    "COM1 (@) anv\xE4nds av ett annat program. F\xF6rs\xF6k igen n\xE4r det har "
                    "sl\xE4ppt porten.",
                    true,
                    {}},
        SessionCase{"NoFaxModem",
                    "log 'Error: modem does not support fax'\n"
                    "log 'Error: sync: modem not responding'",
                    3,
                    {},
                    "Modemet p\xE5 COM1 (@) svarade inte som ett faxmodem. Faxmottagning kr\xE4ver "
                    "ett faxmodem (klass 1 eller 2); kontrollera att porten leder till ett "
                    "s\xE5"
                    "dant. (modem does not support fax)",
                    true,
                    {}},
        // Later complaints follow from the first, which is the one that tells.
        SessionCase{"TheFirstOfSeveralErrors",
                    "log 'Error: tcgetattr on fd=3 failed: Inappropriate ioctl for device'\n"
                    "log 'sync: dropping DTR'\n"
                    "log 'Error: tcgetattr on fd=3 failed: Inappropriate ioctl for device'\n"
                    "log 'Error: sync: modem not responding'\n"
                    "log 'done, returning 2 (unrecoverable error)'",
                    2,
                    {},
                    "Faxmottagningen p\xE5 COM1 (@) misslyckades. (tcgetattr on fd=3 failed: "
                    "Inappropriate ioctl for device)",
                    true,
                    {}},
        SessionCase{"FailedWithoutAWord",
                    "",
                    2,
                    {},
                    "Faxmottagningen p\xE5 COM1 (@) misslyckades. (efax slutade med kod 2)",
                    true,
                    {}},
        SessionCase{
            "EndedBySignalBeforeACall",
            "",
            5,
            {},
            "Faxmottagningen p\xE5 COM1 (@) avbr\xF6ts. V\xE4lj Ta emot fax\x85 igen f\xF6r "
            "att v\xE4nta p\xE5 faxet.",
            true,
            {}},
        // efax writes in the locale's character set, UTF-8 here.
        SessionCase{"WordsInTheLocalesCharacterSet",
                    "log \"Error: can't open serial port $D: \xC3\x85tkomst nekas\"",
                    2,
                    {},
                    "Faxmottagningen p\xE5 COM1 (@) misslyckades. (can't open serial port @: "
                    "\xC5tkomst nekas)",
                    true,
                    {}}),
    [](const testing::TestParamInfo<SessionCase>& param) { return param.param.name; });

// Throws from every page it is shown, as a window that cannot show one does.
class FailingPageView : public FakeView {
 public:
  void ShowPage(const std::string& path) override {
    FakeView::ShowPage(path);
    throw Error("Sidan kunde inte visas");
  }
};

TEST(FaxReceiverTest, AViewThatRaisesOnAPageStillSeesTheReceptionEnd) {
  TempFolder temp;
  ModemPty modem;
  modem.CloseSlave();
  const StandInEfax efax(temp, kTwoWholePages, 0);
  FailingPageView view;
  FaxReceiver receiver(view);
  receiver.Start("COM1:", modem.SlavePath(), temp.File("fax"), "");
  // efax has written everything and ended before the output is first read, so one read takes in
  // both pages and the end.
  pollfd ended{receiver.OutputFd(), POLLIN, 0};
  const auto bound = std::chrono::steady_clock::now() + 30s;
  while (!(ended.revents & POLLHUP) && std::chrono::steady_clock::now() < bound) {
    ::poll(&ended, 1, 200);
  }
  ASSERT_TRUE(ended.revents & POLLHUP);
  EXPECT_THROW(receiver.ReadOutput(), Error);

  EXPECT_FALSE(receiver.Running());
  EXPECT_EQ(2u, view.pages.size());
  EXPECT_EQ(2u, receiver.Pages().size());
  EXPECT_EQ(DoneText(2), view.states.back());
}

// A page coming in shows in the folder before efax says anything of it; stopping then leaves
// nothing of it.
TEST(FaxReceiverTest, StopInAPageRemovesItsFile) {
  TempFolder temp;
  ModemPty modem;
  modem.CloseSlave();
  const StandInEfax efax(temp,
                         "log 'fax call answered'\n"
                         "page 001 4096\n"
                         "exec sleep 600",
                         0);
  const std::string folder = temp.File("fax");
  FakeView view;
  FaxReceiver receiver(view);
  receiver.Start("COM1:", modem.SlavePath(), folder, "");
  ASSERT_GE(receiver.PageFilesFd(), 0);
  const auto bound = std::chrono::steady_clock::now() + 30s;
  while (view.states.back() != ReceivingPageText(1) && std::chrono::steady_clock::now() < bound) {
    pollfd ready[2] = {{receiver.OutputFd(), POLLIN, 0}, {receiver.PageFilesFd(), POLLIN, 0}};
    ::poll(ready, 2, 200);
    if (ready[0].revents & POLLIN) receiver.ReadOutput();
    if (ready[1].revents & POLLIN) receiver.ReadPageFiles();
  }
  ASSERT_EQ(ReceivingPageText(1), view.states.back());
  ASSERT_EQ(1u, FilesIn(folder).size());

  receiver.Stop();
  EXPECT_FALSE(receiver.Running());
  EXPECT_TRUE(FilesIn(folder).empty());
  EXPECT_TRUE(view.failures.empty());
}

// The folder may tell of a page before the log tells of the answer; the state goes on from the
// page, not back to answering.
TEST(FaxReceiverTest, ThePageSeenFirstInTheFolderIsNotFollowedByAnswering) {
  TempFolder temp;
  ModemPty modem;
  modem.CloseSlave();
  const std::string go = temp.File("go");
  ASSERT_EQ(0, ::mkfifo(go.c_str(), 0600));
  // efax goes on with its log once the test has seen the page begin.
  const StandInEfax efax(temp,
                         "page 001 4096\n"
                         "read go < '" +
                             go +
                             "'\n"
                             "log 'fax call answered'\n"
                             "log 'sent CFR - channel OK'",
                         5);
  const std::string folder = temp.File("fax");
  FakeView view;
  FaxReceiver receiver(view);
  receiver.Start("COM1:", modem.SlavePath(), folder, "");
  const auto bound = std::chrono::steady_clock::now() + 30s;
  while (view.states.back() != ReceivingPageText(1) && std::chrono::steady_clock::now() < bound) {
    pollfd ready{receiver.PageFilesFd(), POLLIN, 0};
    if (::poll(&ready, 1, 200) > 0) receiver.ReadPageFiles();
  }
  ASSERT_EQ(ReceivingPageText(1), view.states.back());
  const int writer = ::open(go.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_EQ(1, ::write(writer, "\n", 1));
  ::close(writer);
  RunToEnd(receiver, 30s);

  EXPECT_EQ((std::vector<std::string>{std::string(kWaitingForCall), ReceivingPageText(1),
                                      "Samtalet br\xF6ts innan n\xE5gon sida kom fram."}),
            view.states);
  EXPECT_TRUE(FilesIn(folder).empty());
}

TEST(FaxReceiverTest, EfaxThatIsNotInstalledIsReported) {
  TempFolder temp;
  ModemPty modem;
  modem.CloseSlave();
  const ScopedEnv path("PATH", temp.Path().c_str());
  FakeView view;
  FaxReceiver receiver(view);
  try {
    receiver.Start("COM1:", modem.SlavePath(), temp.File("fax"), "");
    FAIL() << "started";
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find("efax"), std::string::npos) << error.what();
  }
  EXPECT_FALSE(receiver.Running());
}

// efax as the receiver starts it, read from a stand-in that writes down its arguments: the port,
// the fax number it answers with when there is one, the modem answering on the first ring with
// efax waiting for it (-w), the page files in the folder, and what it logs.
TEST(FaxReceiverTest, StartsEfaxWithItsExactArguments) {
  const struct {
    const char* name;
    const char* local_id;
    std::vector<std::string> identity;
  } cases[] = {
      {"with a fax number", "08123456", {"-l", "08123456"}},
      {"without one", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    ModemPty modem;
    modem.CloseSlave();
    const std::string said = temp.File("arguments");
    WriteBytes(temp.File("efax"), "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + said + ".part'\nmv '" +
                                      said + ".part' '" + said + "'\nexec sleep 600\n");
    std::filesystem::permissions(temp.File("efax"), std::filesystem::perms::owner_all);
    const ScopedEnv path("PATH", (temp.Path().string() + ":/usr/bin:/bin").c_str());
    FakeView view;
    FaxReceiver receiver(view);
    receiver.Start("COM1:", modem.SlavePath(), temp.File("fax"), c.local_id);
    std::optional<std::string> arguments;
    for (int i = 0; i < 12000 && !arguments; ++i) {
      arguments = test_support::ReadBytes(said);
      if (!arguments) ::poll(nullptr, 0, 10);
    }
    ASSERT_TRUE(arguments.has_value());
    std::vector<std::string> argv;
    for (std::size_t start = 0, end; (end = arguments->find('\n', start)) != std::string::npos;
         start = end + 1) {
      argv.push_back(arguments->substr(start, end - start));
    }
    std::vector<std::string> expected{"-d", modem.SlavePath()};
    expected.insert(expected.end(), c.identity.begin(), c.identity.end());
    const std::vector<std::string> rest{"-jS0=1", "-w", "-r"};
    expected.insert(expected.end(), rest.begin(), rest.end());
    ASSERT_EQ(expected.size() + 3, argv.size()) << *arguments;
    EXPECT_EQ(expected, std::vector<std::string>(argv.begin(), argv.begin() + expected.size()));
    // The page files' pattern lies in the fax folder.
    EXPECT_EQ(0u, argv[expected.size()].rfind(temp.File("fax") + "/", 0)) << argv[expected.size()];
    EXPECT_EQ("-v", argv[expected.size() + 1]);
    EXPECT_EQ("ewinf", argv[expected.size() + 2]);
    receiver.Stop();
  }
}

// Where the port leads is no fax modem: the receiver says so and efax, which would write its
// modem commands there, is not started.
struct PortCase {
  const char* name;
  std::function<std::string(const TempFolder&)> device;  // makes it; answers its path
  const char* message;                                   // '@' stands for the device
};

void PrintTo(const PortCase& c, std::ostream* out) {
  *out << c.name;
}

class FaxPortTest : public testing::TestWithParam<PortCase> {};

TEST_P(FaxPortTest, IsRefusedBeforeEfaxStarts) {
  TempFolder temp;
  // A stand-in that writes to the device as efax does first thing.
  const StandInEfax efax(temp, "printf 'ATQ0V1\\r' >> \"$D\"", 0);
  const std::string device = GetParam().device(temp);
  const int fifo_reader = ::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  FakeView view;
  FaxReceiver receiver(view);
  try {
    receiver.Start("COM1:", device, temp.File("fax"), "");
    FAIL() << "started";
  } catch (const Error& error) {
    EXPECT_EQ(WithDevice(GetParam().message, device), error.what());
  }
  EXPECT_FALSE(receiver.Running());
  EXPECT_TRUE(view.states.empty());
  if (std::filesystem::is_regular_file(device)) {
    EXPECT_EQ(0u, std::filesystem::file_size(device));
  }
  if (std::filesystem::is_fifo(device)) {
    char byte;
    EXPECT_GT(1, ::read(fifo_reader, &byte, 1));
  }
  if (fifo_reader >= 0) ::close(fifo_reader);
}

#define CHECK_PORT                                                              \
  " Kontrollera porten i Inst\xE4llningar och vart COM1 leder under [Ports] i " \
  "inst\xE4llningsfilen."

INSTANTIATE_TEST_SUITE_P(
    Kinds, FaxPortTest,
    testing::Values(
        PortCase{"PlainFile",
                 [](const TempFolder& temp) {
                   test_support::WriteBytes(temp.File("modem.txt"), "");
                   return temp.File("modem.txt");
                 },
                 "COM1 \xE4r en vanlig fil, inte ett modem. Faxmottagning kr\xE4ver ett modem. "
                 "COM1 leder till @." CHECK_PORT},
        PortCase{"Fifo",
                 [](const TempFolder& temp) {
                   EXPECT_EQ(0, ::mkfifo(temp.File("modem").c_str(), 0600));
                   return temp.File("modem");
                 },
                 "COM1 \xE4r en namngiven pipe (FIFO), inte ett modem. Faxmottagning kr\xE4ver ett "
                 "modem. COM1 leder till @." CHECK_PORT},
        PortCase{
            "Folder", [](const TempFolder& temp) { return temp.Path().string(); },
            "COM1 \xE4r en mapp, inte ett modem. Faxmottagning kr\xE4ver ett modem. COM1 leder "
            "till @." CHECK_PORT},
        PortCase{"DeviceThatIsNoSerialPort",
                 [](const TempFolder&) { return std::string("/dev/null"); },
                 "COM1 \xE4r en annan sorts enhet, inte ett modem. Faxmottagning kr\xE4ver ett "
                 "modem. COM1 leder till @." CHECK_PORT},
        PortCase{"Missing", [](const TempFolder& temp) { return temp.File("ttyS9"); },
                 "COM1 leder till @, som inte finns." CHECK_PORT}),
    [](const testing::TestParamInfo<PortCase>& param) { return param.param.name; });

// CheckFaxPort's answer for `device`, as an ordinary user sees it: a root test run checks in a
// child that has become nobody, since root may open any device. Empty when the port would do.
std::string CheckedAsUser(const std::string& device) {
  const auto check = [&device]() -> std::string {
    try {
      CheckFaxPort("COM1:", device);
      return "";
    } catch (const Error& error) {
      return error.what();
    }
  };
  return test_support::AsNobody(check);
}

// Root's device (as root runs the test) with no group right, or the user's own shut to its owner:
// either way no group to join.
TEST(FaxPortAccessTest, APortTheUserMayNotOpenSaysWhatToDo) {
  ModemPty modem;
  modem.CloseSlave();
  const bool root = ::geteuid() == 0;
  ASSERT_EQ(0, ::chmod(modem.SlavePath().c_str(), root ? 0600 : 0));
  const std::string said = CheckedAsUser(modem.SlavePath());
  EXPECT_TRUE(said.starts_with(
      WithDevice("COM1 \xE4r @, som du inte f\xE5r anv\xE4nda. ", modem.SlavePath())))
      << said;
  EXPECT_NE(std::string::npos,
            said.find(root ? "Ingen grupp som du kan g\xE5 med i" : "Den \xE4r din"))
      << said;
  EXPECT_EQ(std::string::npos, said.find("L\xE4gg till dig i gruppen")) << said;
}

TEST(FaxPortAccessTest, APortInExclusiveUseIsInUse) {
  ModemPty modem;
  ASSERT_EQ(0, ::chmod(modem.SlavePath().c_str(), 0666));
  ASSERT_EQ(0, ::ioctl(modem.Slave(), TIOCEXCL));
  EXPECT_EQ(WithDevice("COM1 (@) anv\xE4nds av ett annat program. F\xF6rs\xF6k igen n\xE4r det "
                       "har sl\xE4ppt porten.",
                       modem.SlavePath()),
            CheckedAsUser(modem.SlavePath()));
  // A serial port that is free passes.
  ASSERT_EQ(0, ::ioctl(modem.Slave(), TIOCNXCL));
  EXPECT_EQ("", CheckedAsUser(modem.SlavePath()));
}

TEST(FaxReceiverTest, StopWhileWaitingReleasesThePortAtOnce) {
  TempFolder temp;
  ModemPty modem;
  modem.CloseSlave();
  FakeView view;
  FaxReceiver receiver(view);
  receiver.Start("COM1:", modem.SlavePath(), temp.File("fax"), "");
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

// The whole loop with the real efax: the registry's call-back over the simulated line, two pages
// received, named and readable.
TEST(FaxReceiverTest, ReceivesTheRegistrysCallBack) {
  TempFolder temp;
  ModemPty modem;
  modem.CloseSlave();
  const std::string folder = temp.File("fax");
  FakeView view;
  FaxReceiver receiver(view);
  FaxCallBackLine line(modem, temp.Path().string(), "ABC123", 2);
  receiver.Start("COM1:", modem.SlavePath(), folder, "08123456");
  RunToEnd(receiver, 150s);
  EXPECT_EQ(faxsim::CallBackOutcome::kSent, line.Outcome()) << line.Report();

  EXPECT_TRUE(view.failures.empty()) << view.failures.front();
  EXPECT_EQ(DoneText(2), view.states.back());
  for (int page : {1, 2}) {
    EXPECT_NE(std::find(view.states.begin(), view.states.end(), ReceivingPageText(page)),
              view.states.end())
        << page;
  }
  ASSERT_EQ(2u, view.pages.size());
  EXPECT_EQ((std::set<std::string>{std::filesystem::path(view.pages[0]).filename().string(),
                                   std::filesystem::path(view.pages[1]).filename().string()}),
            FilesIn(folder));

  // Each page as sent, once efix has made it a picture.
  for (int page = 0; page < 2; ++page) {
    EXPECT_TRUE(view.pages[page].ends_with("_sida" + std::to_string(page + 1) + ".tif"));
    const std::string bitmap = PageBitmap(view.pages[page]);
    const faxsim::FaxPage& sent = line.Sent(page);
    // A raw PBM: "P4\n<width> <height>\n", then rows of bits, a set bit black.
    std::istringstream header(bitmap);
    std::string magic;
    int width = 0;
    int height = 0;
    header >> magic >> width >> height;
    ASSERT_EQ("P4", magic);
    ASSERT_EQ(faxsim::FaxPage::kWidth, width);
    ASSERT_EQ(sent.height, height);
    const std::size_t start = static_cast<std::size_t>(header.tellg()) + 1;
    const std::size_t row = (width + 7) / 8;
    const long differing = test_support::DifferingPixels(sent, [&](int x, int y) {
      const auto byte = static_cast<unsigned char>(bitmap[start + y * row + x / 8]);
      return (byte >> (7 - x % 8)) & 1;
    });
    EXPECT_LT(differing, test_support::BlackPixels(sent) / 100) << "page " << page + 1;
  }
}

// The pages of an answer begin with the number called, as the registration gives it to a file
// name; efax's names for them are known as its own, so that the whole ones are renamed and cut-off
// ones removed, and other files stay.
TEST(FaxPagesTest, AnAnswersPagesCarryTheNumberCalled) {
  struct Case {
    const char* registration;
    const char* whole;  // the page's name once whole, after the folder
  };
  const Case cases[] = {
      {"", "2026-12-16_140211_sida1.tif"},
      {"ABC123", "ABC123_2026-12-16_140211_sida1.tif"},
      {"abc123", "ABC123_2026-12-16_140211_sida1.tif"},
      {"AB C/1%2\xC5", "ABC12_2026-12-16_140211_sida1.tif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.registration);
    TempFolder temp;
    const std::string folder = temp.File("fax%d");
    std::filesystem::create_directory(folder);
    // What efax makes of the pattern at 14:02:11 on 16 December 2026, and the page numbers.
    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 16;
    when.tm_hour = 14;
    when.tm_min = 2;
    when.tm_sec = 11;
    char base[512];
    ASSERT_GT(
        std::strftime(base, sizeof base, EfaxPagePattern(folder, c.registration).c_str(), &when),
        0u);
    const std::string first = std::string(base) + ".001";
    const std::string second = std::string(base) + ".002";
    WriteBytes(first, "page");
    WriteBytes(second, "cut off");
    WriteBytes(folder + "/notes.txt", "kept");

    EXPECT_EQ(folder + "/" + c.whole, RenameWholePage(first));
    RemoveCutOffPages(folder);
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      left.insert(entry.path().filename().string());
    }
    EXPECT_EQ(std::set<std::string>({c.whole, "notes.txt"}), left);
  }
}

}  // namespace
}  // namespace pelmora
