/*
 * Runs a FaxReceiver against a pseudo-terminal that plays the modem and checks what reaches the
 * user, with FakeView recording the states, progress, pages and failures. The port tests expect an
 * Error before a byte is written; the reception tests go from Start to the end of a simulated
 * call-back and compare the saved pages with those sent, pixel by pixel. The rest covers the fax
 * folder, page names and reading pages out of TIFF files. Tests that start a receiver on the pty
 * first close their own slave end, so that HungUp tells whether the receiver holds the port.
 */
#include "fax/fax_receiver.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
#include "fax/fax_pages.h"
#include "fax/fax_port.h"
#include "fax_line.h"
#include "received_fax.h"
#include "fax_page.h"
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

// Keeps what it is told in the order it came, so a test can compare whole sequences afterwards.
// Texts are copied into strings, as a string_view argument need not outlive the call.
class FakeView : public FaxReceiverView {
 public:
  void ShowState(std::string_view text) override { states.emplace_back(text); }
  void ShowProgress(const FaxProgress& progress) override { progress_seen.push_back(progress); }
  void ShowPage(const std::string& path) override {
    pages.push_back(path);
    if (raise_on_page) throw Error("cannot show it");
  }
  void ShowFailure(std::string_view message) override { failures.emplace_back(message); }

  std::vector<std::string> states;
  std::vector<FaxProgress> progress_seen;
  std::vector<std::string> pages;
  std::vector<std::string> failures;
  bool raise_on_page = false;
};

// A failed ASSERT returns from this helper only, so the calling test goes on to its own checks
// after a timeout.
void RunToEnd(FaxReceiver& receiver, std::chrono::seconds bound) {
  ASSERT_TRUE(test_support::RunReceptionToEnd(receiver, bound)) << "the reception did not end";
}

// The folder's files, by name.
std::set<std::string> FilesIn(const std::string& folder) {
  // A set, since directory_iterator gives the entries in no particular order.
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    files.insert(entry.path().filename().string());
  }
  return files;
}

// `text` with each '@' standing for `device`.
std::string WithDevice(std::string text, const std::string& device) {
  // Each search starts again from the front, so `device` must hold no '@' of its own or the loop
  // would not end.
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, device);
  return text;
}

using test_support::DifferingFromSent;

TEST(FaxFolderTest, FollowsTheDataHomeOfTheBaseDirectoryRules) {
  const ScopedEnv home("HOME", "/home/anna");
  struct Case {
    const char* data_home;
    const char* folder;
  };
  // Only an absolute XDG_DATA_HOME counts: unset, empty and relative values all fall back on
  // .local/share under HOME.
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
  // Neither a nor b exists yet, so the whole chain of folders has to be made.
  const std::string folder = temp.File("a/b/fax");
  MakeFaxFolder(folder);
  // The mask keeps the nine permission bits and drops such as set-group-ID, which a folder may
  // inherit from its parent. What remains must be 0700.
  EXPECT_EQ(std::filesystem::perms::owner_all,
            std::filesystem::status(folder).permissions() & std::filesystem::perms::all);
}

// Where the port leads is no fax modem: the receiver says so and writes nothing there.
struct PortCase {
  const char* name;
  std::function<std::string(const TempFolder&)> device;  // makes it; answers its path
  const char* message;                                   // '@' stands for the device
};

// GoogleTest finds this function by its argument's namespace and prints the name for a failing
// case; without it the struct would be shown as raw bytes.
void PrintTo(const PortCase& c, std::ostream* out) {
  *out << c.name;
}

// The parameter carries a function and not a path, as the device lies in a temporary folder that
// exists only once the test runs.
class FaxPortTest : public testing::TestWithParam<PortCase> {};

TEST_P(FaxPortTest, IsRefusedBeforeAnythingIsWritten) {
  TempFolder temp;
  const std::string device = GetParam().device(temp);
  // A reader must hold the FIFO open, or a non-blocking open for writing would fail for want of
  // one and nothing written could be seen afterwards. O_NONBLOCK keeps this open from waiting for
  // a writer. For the missing device the result is -1, hence the test before close.
  const int fifo_reader = ::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  FakeView view;
  FaxReceiver receiver(view);
  try {
    receiver.Start("COM1:", device, temp.File("fax"), "");
    // Reached only if Start throws nothing: the refusal has to come out of Start itself as an
    // Error.
    FAIL() << "started";
  } catch (const Error& error) {
    EXPECT_EQ(WithDevice(GetParam().message, device), error.what());
  }
  EXPECT_FALSE(receiver.Running());
  EXPECT_TRUE(view.states.empty());
  // The plain file is created empty, so a single command sent to it would show as a size above 0.
  if (std::filesystem::is_regular_file(device)) {
    EXPECT_EQ(0u, std::filesystem::file_size(device));
  }
  if (std::filesystem::is_fifo(device)) {
    char byte;
    // With no writer left read gives 0, with a silent one -1 (EAGAIN). Only 1 would mean that a
    // byte had been written.
    EXPECT_GT(1, ::read(fifo_reader, &byte, 1));
  }
  if (fifo_reader >= 0) ::close(fifo_reader);
}

// The ending all the refusals share. It is a macro so that the compiler can join it to the string
// literals before it; the bytes are Windows-1252, as in the messages themselves.
#define CHECK_PORT                                                              \
  " Kontrollera porten i Inst\xE4llningar och vart COM1 leder under [Ports] i " \
  "inst\xE4llningsfilen."

// The case's name becomes the last part of the test's name, as in
// Kinds/FaxPortTest.IsRefusedBeforeAnythingIsWritten/Fifo, so it must be unique and made of
// letters, digits and underscores.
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
                   // EXPECT and not ASSERT, which cannot be used in a function that returns a
                   // value.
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
  // The refusal is turned into a string here because an exception cannot pass from a child process
  // to its parent.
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
  // With 0600 only the owner, root, gets in, and the check runs as nobody. Without root the device
  // belongs to the user running the test, and mode 0 shuts out the owner as well.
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
  // Open to everyone by its mode, so that exclusive use is the only thing left that can refuse the
  // port.
  ASSERT_EQ(0, ::chmod(modem.SlavePath().c_str(), 0666));
  // TIOCEXCL makes later opens fail with EBUSY, except for a privileged process, which is why the
  // check must run as an ordinary user. The slave stays open here to keep the terminal in that
  // state.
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
  // A modem that answers every command with OK, as a Class 1 modem waiting for a call does.
  std::atomic<bool> answering{true};
  // The modem needs a thread of its own, as this one is busy with Start, the polling and Stop.
  std::thread modem_side([&] {
    while (answering) {
      // Commands end in a carriage return, so reading one character at a time and answering at
      // each "\r" gives one OK for each command, whatever it says.
      if (modem.Receive(1) == "\r") modem.Say("\r\nOK\r\n");
    }
  });
  receiver.Start("COM1:", modem.SlavePath(), temp.File("fax"), "");
  const auto waiting_by = std::chrono::steady_clock::now() + 10s;
  // The view hears of a state only through ReadOutput, called on this thread. It is called after a
  // poll that timed out too, so it must not wait for output, or the ten seconds would not bound
  // the loop.
  while (view.states.empty() && std::chrono::steady_clock::now() < waiting_by) {
    pollfd ready{receiver.OutputFd(), POLLIN, 0};
    ::poll(&ready, 1, 100);
    receiver.ReadOutput();
  }
  ASSERT_EQ(std::vector<std::string>{std::string(kWaitingForCall)}, view.states);
  // Checked before Stop, so that the hang-up seen afterwards is a change and not a port that was
  // never opened.
  EXPECT_FALSE(modem.HungUp());

  receiver.Stop();
  // Cleared only once Stop has returned, so the modem answers throughout. The join comes before
  // HungUp is asked again, so that two threads do not use `modem` at once.
  answering = false;
  modem_side.join();
  EXPECT_FALSE(receiver.Running());
  EXPECT_TRUE(modem.HungUp()) << "the port is still held after stopping";
  EXPECT_TRUE(view.failures.empty());
}

// The whole loop with the receiver: the registry's call-back over the simulated line, the pages
// received, named and equal in pixels to what was sent.
struct CallBackCase {
  const char* name;
  int pages;
};

// Runs the same call-back with one page and with three, where the reception has to go on after a
// page instead of ending.
class FaxCallBackTest : public testing::TestWithParam<CallBackCase> {};

TEST_P(FaxCallBackTest, ReceivesEveryPageAsSent) {
  const CallBackCase& c = GetParam();
  TempFolder temp;
  ModemPty modem;
  modem.CloseSlave();
  const std::string folder = temp.File("fax");
  FakeView view;
  FaxReceiver receiver(view);
  // Set up before Start, so the simulated line is in place when the receiver begins to talk to the
  // modem.
  FaxCallBackLine line(modem, temp.Path().string(), "ABC123", c.pages);
  receiver.Start("COM1:", modem.SlavePath(), folder, "08123456", "ABC123");
  RunToEnd(receiver, 150s);
  // The sender's side is checked first, as its report tells most when the call itself went wrong.
  EXPECT_EQ(faxsim::CallBackOutcome::kSent, line.Outcome()) << line.Report();

  // ASSERT stops at the receiver's own message; the checks below would only fail as a consequence.
  ASSERT_TRUE(view.failures.empty()) << view.failures.front();
  EXPECT_EQ(DoneText(c.pages), view.states.back());
  // Each page is told as it comes, with the terms agreed.
  ASSERT_FALSE(view.progress_seen.empty());
  EXPECT_EQ(1, view.progress_seen.front().page);
  EXPECT_EQ(c.pages, view.progress_seen.back().page);
  EXPECT_EQ(14400, view.progress_seen.back().terms.bit_rate);
  ASSERT_EQ(static_cast<std::size_t>(c.pages), view.pages.size());
  std::set<std::string> names;
  // Pages count from 0 here and in Sent but from 1 in the file names: page 0 is the file ending in
  // _sida1.tif.
  for (int page = 0; page < c.pages; ++page) {
    const std::string& path = view.pages[static_cast<std::size_t>(page)];
    EXPECT_TRUE(path.ends_with("_sida" + std::to_string(page + 1) + ".tif")) << path;
    EXPECT_TRUE(std::filesystem::path(path).filename().string().starts_with("ABC123_")) << path;
    names.insert(std::filesystem::path(path).filename().string());
    EXPECT_EQ(0, DifferingFromSent(path, line.Sent(page))) << "page " << page + 1;
  }
  // Nothing but the pages is left in the folder.
  EXPECT_EQ(names, FilesIn(folder));
  // The receiver's own list must match what the view was shown, in the same order.
  EXPECT_EQ(view.pages, receiver.Pages());
}

INSTANTIATE_TEST_SUITE_P(Pages, FaxCallBackTest,
                         testing::Values(CallBackCase{"OnePage", 1}, CallBackCase{"ThreePages", 3}),
                         [](const testing::TestParamInfo<CallBackCase>& param) {
                           return param.param.name;
                         });

TEST(FaxPagesTest, AnAnswersPagesCarryTheNumberCalled) {
  struct Case {
    const char* registration;
    const char* whole;  // the page's name, after the folder
  };
  // Letters become upper-case, and what is no ASCII letter or digit is dropped: "AB C/1%2\xC5"
  // loses the blank, '/', '%' and the byte 0xC5 and leaves ABC12. With no registration the
  // underscore goes too, and the name begins with the date.
  const Case cases[] = {
      {"", "2026-12-16_140211_sida1.tif"},
      {"ABC123", "ABC123_2026-12-16_140211_sida1.tif"},
      {"abc123", "ABC123_2026-12-16_140211_sida1.tif"},
      {"AB C/1%2\xC5", "ABC12_2026-12-16_140211_sida1.tif"},
  };
  // timegm below takes the fields as UTC, so with the local zone also UTC the name must show the
  // same 14:02:11.
  const ScopedEnv zone("TZ", "UTC");
  ::tzset();
  std::tm when{};
  // A tm counts years from 1900 and months from 0, so 11 is December.
  when.tm_year = 2026 - 1900;
  when.tm_mon = 11;
  when.tm_mday = 16;
  when.tm_hour = 14;
  when.tm_min = 2;
  when.tm_sec = 11;
  const std::time_t moment = ::timegm(&when);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.registration);
    // The "%d" in the folder must come through unchanged, which it would not if the stem were used
    // as a printf format.
    EXPECT_EQ(std::string("/f%d/") + c.whole,
              PageFileName(PageFileStem("/f%d", c.registration, moment), 1));
  }
}

// A page of a fax file written by an older version's receiver (Group 3, one row in two at
// standard resolution, bits least significant first) reads as the fine page it stands for.
TEST(FaxPagesTest, AStandardResolutionPageShowsWithItsRowsDoubled) {
  TempFolder temp;
  const faxsim::FaxPage fine = faxsim::AnswerPage("ABC123");
  faxsim::WriteTiff({faxsim::AtNormalResolution(fine)}, temp.File("standard.tif"));
  ASSERT_TRUE(CopyPage(temp.File("standard.tif"), 1, temp.File("copy.tif")));
  // The file has one page, so asking for the second must fail and leave no empty copy behind.
  EXPECT_FALSE(CopyPage(temp.File("standard.tif"), 2, temp.File("none.tif")));
  EXPECT_FALSE(std::filesystem::exists(temp.File("none.tif")));
  // Each row of the normal page stands for two of the fine one: odd rows come from the row above.
  faxsim::FaxPage expected = fine;
  // The pixels lie row after row, kWidth to a row: row 1 becomes a copy of row 0, row 3 of row 2,
  // and the even rows stay as they are.
  for (int y = 1; y < expected.height; y += 2) {
    std::copy_n(expected.pixels.begin() + (y - 1) * faxsim::FaxPage::kWidth,
                faxsim::FaxPage::kWidth, expected.pixels.begin() + y * faxsim::FaxPage::kWidth);
  }
  EXPECT_EQ(0, DifferingFromSent(temp.File("copy.tif"), expected));
  EXPECT_EQ("", PageBitmap(temp.File("missing.tif")));
  // It starts with the mark of a little-endian TIFF but has no page behind it. A damaged file
  // gives the same empty answer as a missing one, not an exception.
  WriteBytes(temp.File("broken.tif"), "II*\0garbage");
  EXPECT_EQ("", PageBitmap(temp.File("broken.tif")));
}

}  // namespace
}  // namespace pelmora
