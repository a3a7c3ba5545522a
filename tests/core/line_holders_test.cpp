// What the user is told when another program has the modem's line, or when the user may not use
// it: each way a program holds a line, asked by the call, the fax receiver and --ports, on a real
// pseudo-terminal held by a real process; a getty waiting for calls, which steps back from our
// lock. And the lease's own hold: its flock() through the fax receiver's wait, the line's rest
// with DTR low after a call's hang-up, and a lock file for every name of a linked device, which
// every part that goes near the line heeds.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "as_nobody.h"
#include "call/modem_probe.h"
#include "line/modem_line.h"
#include "modem_pty.h"
#include "other_program.h"
#include "platform/errors.h"
#include "platform/serial_port.h"
#include "quiet_call.h"
#include "scoped_env.h"
#include "session/session.h"
#include "settings/port_map.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::HdbLock;
using test_support::ModemPty;
using test_support::OtherProgram;
using test_support::QuietView;
using test_support::TempFolder;
using test_support::WriteBytes;

// A pseudo-terminal whose slave's inode number has two digits or more. /proc/locks names a
// flock()'s node by that number in decimal, and devpts numbers slave n's inode n + 3: the first
// few read the same in hexadecimal, and would let a mix-up of the two pass. Those opened on the
// way are closed again.
ModemPty& TwoDigitInodePty(std::list<ModemPty>& ptys) {
  for (;;) {
    ModemPty& pty = ptys.emplace_back();
    struct stat node {};
    if (::stat(pty.SlavePath().c_str(), &node) != 0) throw std::runtime_error("no slave");
    if (node.st_ino >= 10) {
      ptys.erase(ptys.begin(), std::prev(ptys.end()));
      return pty;
    }
  }
}

// A settings file whose COM1 is the pseudo-terminal, a lock folder and a history folder, all open
// to a user without root rights as well.
struct Line {
  std::list<ModemPty> ptys;
  ModemPty& modem = TwoDigitInodePty(ptys);
  TempFolder folder;
  std::string locks = folder.File("lock");
  std::string ini = folder.File("pelmora.ini");
  std::string data = folder.File("data");
  test_support::ScopedEnv data_home{"XDG_DATA_HOME", data.c_str()};
  std::optional<OtherProgram> other;

  Line() {
    modem.CloseSlave();
    fs::create_directory(locks);
    fs::create_directory(data);
    WriteBytes(ini, "[Config]\r\nFaxNr=08123456\r\n[Ports]\r\nCOM1=" + modem.SlavePath() + "\r\n");
    for (const std::string& path : {folder.Path().string(), locks, data, ini}) {
      fs::permissions(path, fs::perms::all);
    }
  }
  std::string Device() const { return modem.SlavePath(); }
  std::string LockFile() const { return locks + "/" + LockFileName(Device()); }
};

// The words the user gets from each part that takes the line; empty when it took the line.
std::string CallSays(Line& line) {
  Session session(line.ini, line.locks);
  session.LoadSettings();
  session.Keys().Convert("ABC123");
  test_support::QuietControls controls;
  test_support::RecordedBoxes boxes;
  CallControl& call = session.AttachCall(controls, boxes);
  try {
    call.ButtonPress();
  } catch (const Error& error) {
    return ErrorBoxText(error.what());
  }
  if (call.Calling()) call.ButtonPress();
  return boxes.shown.empty() ? "" : boxes.shown.back();
}

std::string ReceiverSays(Line& line) {
  Session session(line.ini, line.locks);
  session.LoadSettings();
  QuietView view;
  session.AttachReception(view);
  if (std::string refusal = session.ReserveLineForReception(); !refusal.empty()) return refusal;
  try {
    session.StartReception();
  } catch (const Error& error) {
    return error.what();
  }
  session.StopReception();
  return "";
}

std::string PortsSays(Line& line) {
  return CheckPortDevice(line.Device(), line.locks).message;
}

// The lock folder's files and what each holds.
std::map<std::string, std::string> LockFiles(const Line& line) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& file : fs::directory_iterator(line.locks)) {
    files[file.path().filename().string()] = test_support::ReadBytes(file.path()).value_or("?");
  }
  return files;
}

// What `ask` returns, asked by root or by a user without root rights.
std::string Asked(bool as_user, const std::function<std::string()>& ask) {
  return as_user ? test_support::AsNobody(ask) : ask();
}

// Opens the line as a terminal program does and returns the descriptor, kept by the process.
int Opened(const std::string& device) {
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) ::_exit(3);
  return fd;
}

// Takes the line's flock() as picocom and tio do.
void TakeFlock(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) ::_exit(4);
}

// "@" in `words` stands for the device.
std::string WithDevice(std::string words, const std::string& device) {
  if (const std::size_t at = words.find('@'); at != std::string::npos) {
    words.replace(at, 1, device);
  }
  return words;
}

struct HolderCase {
  const char* name;
  std::function<void(Line&)> hold;
  bool as_user;  // asked by a user without root rights, who may use the device
  // What the call, the receiver and --ports say (Windows-1252; "@" is the device).
  const char* call;
  const char* receiver;
  const char* ports;
  // What reached the line: only the call's and the receiver's "AT", which wakes a waiting mgetty.
  const char* written = "";
};

#define IN_USE_BY(program) "Porten anv\xE4nds av ett annat program" program "."
// The pseudo-terminal, root:root 0600: no group may open it, so joining one is no advice. Each part
// says the same words; the call and --ports put the run time's first.
#define NO_RIGHT_ADVICE                                                                         \
  "Ingen grupp som du kan g\xE5 med i f\xE5r anv\xE4nda den (\xE4gare root, grupp root, "       \
  "r\xE4ttigheter 0600). En administrat\xF6r m\xE5ste ge dig r\xE4tten med en egen udev-regel " \
  "i /etc/udev/rules.d/ som ger enheten gruppen dialout och r\xE4ttigheterna 0660."
#define NO_RIGHT_TO_COM1 "COM1 \xE4r @, som du inte f\xE5r anv\xE4nda. " NO_RIGHT_ADVICE

TEST(LineHoldersTest, EachHolderIsNamedAndNothingButAWakeUpIsWritten) {
  const HolderCase cases[] = {
      {"lock file of a living process",
       [](Line& l) {
         l.other.emplace("minicom");
         WriteBytes(l.LockFile(), HdbLock(l.other->Pid()));
       },
       false, IN_USE_BY(" (minicom)"), IN_USE_BY(" (minicom)"), IN_USE_BY(" (minicom)")},
      // An ordinary user may not signal another user's process: kill(pid, 0) answers EPERM, which
      // must not make the lock stale, even in a lock folder where it could be removed. (Another
      // user's only when the tests run as root; otherwise the process is the user's own.)
      {"lock file of another user's living process",
       [](Line& l) {
         l.other.emplace("minicom");
         WriteBytes(l.LockFile(), HdbLock(l.other->Pid()));
       },
       true, IN_USE_BY(" (minicom)"), IN_USE_BY(" (minicom)"), IN_USE_BY(" (minicom)")},
      {"flock held by a child, as picocom takes it",
       [](Line& l) {
         const std::string device = l.Device();
         l.other.emplace("picocom", [device] { TakeFlock(Opened(device)); });
       },
       false, IN_USE_BY(" (picocom)"), IN_USE_BY(" (picocom)"), IN_USE_BY(" (picocom)")},
      // Another user's descriptors are hidden from /proc: the holder is found in /proc/locks, by
      // the device's inode number (see TwoDigitInodePty).
      {"flock held by another user's program",
       [](Line& l) {
         const std::string device = l.Device();
         l.other.emplace("tio", [device] { TakeFlock(Opened(device)); });
       },
       true, IN_USE_BY(" (tio)"), IN_USE_BY(" (tio)"), IN_USE_BY(" (tio)")},
      {"exclusive mode",
       [](Line& l) {
         const std::string device = l.Device();
         l.other.emplace("cu", [device] { ::ioctl(Opened(device), TIOCEXCL); });
       },
       false, IN_USE_BY(" (cu)"), IN_USE_BY(" (cu)"), IN_USE_BY(" (cu)")},
      {"exclusive mode of another user's program",
       [](Line& l) {
         const std::string device = l.Device();
         l.other.emplace("cu", [device] { ::ioctl(Opened(device), TIOCEXCL); });
       },
       true, IN_USE_BY(""), IN_USE_BY(""), IN_USE_BY("")},
      {"open in another process without any lock",
       [](Line& l) {
         const std::string device = l.Device();
         l.other.emplace("efax", [device] { Opened(device); });
       },
       false, IN_USE_BY(" (efax)"), IN_USE_BY(" (efax)"), IN_USE_BY(" (efax)")},
      {"a getty that keeps the line although our lock files are there",
       [](Line& l) {
         const std::string device = l.Device();
         l.other.emplace("mgetty", [device] { Opened(device); });
       },
       false, IN_USE_BY(" (mgetty)"), IN_USE_BY(" (mgetty)"), IN_USE_BY(" (mgetty)"), "AT\rAT\r"},
      {"a user without the right to the device",
       [](Line& l) {
         ASSERT_EQ(0, ::chown(l.Device().c_str(), 0, 0));
         fs::permissions(l.Device(), fs::perms::owner_read | fs::perms::owner_write);
       },
       true, "File access denied. " NO_RIGHT_TO_COM1, NO_RIGHT_TO_COM1,
       "File access denied. Du f\xE5r inte anv\xE4nda @. " NO_RIGHT_ADVICE},
  };
  for (const HolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    Line line;
    // A user who may use the device: only the holder keeps it off the line.
    fs::permissions(line.Device(), fs::perms::all & ~fs::perms::owner_exec &
                                       ~fs::perms::group_exec & ~fs::perms::others_exec);
    c.hold(line);
    // Another program's lock file stays as it was, and none of ours is left.
    const std::map<std::string, std::string> locks = LockFiles(line);
    EXPECT_EQ(WithDevice(c.call, line.Device()), Asked(c.as_user, [&] { return CallSays(line); }));
    EXPECT_EQ(locks, LockFiles(line)) << "after the call";
    EXPECT_EQ(WithDevice(c.receiver, line.Device()),
              Asked(c.as_user, [&] { return ReceiverSays(line); }));
    EXPECT_EQ(locks, LockFiles(line)) << "after the receiver";
    EXPECT_EQ(WithDevice(c.ports, line.Device()),
              Asked(c.as_user, [&] { return PortsSays(line); }));
    EXPECT_EQ(locks, LockFiles(line)) << "after --ports";
    EXPECT_EQ(c.written, line.modem.Received()) << "a byte reached a line another program holds";
  }
}

// The flock()s a process of its own gets on the line, each tried on a descriptor of its own:
// "shared", as a program that only looks at the line takes one, and "exclusive", as picocom
// does. Our hold must keep off both.
std::string FlocksAnotherProgramGets(const std::string& device) {
  const pid_t child = ::fork();
  if (child == 0) {
    int got = 0;
    for (const int kind : {LOCK_SH, LOCK_EX}) {
      const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      if (fd >= 0 && ::flock(fd, kind | LOCK_NB) == 0) got |= kind;
      ::close(fd);
    }
    ::_exit(got);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status)) return "?";
  const int got = WEXITSTATUS(status);
  if (got == (LOCK_SH | LOCK_EX)) return "shared exclusive";
  if (got == LOCK_SH) return "shared";
  return got == LOCK_EX ? "exclusive" : "";
}
constexpr const char* kBoth = "shared exclusive";

// A getty waiting for calls, as mgetty waits: the line open, no lock of its own. When the modem
// speaks it looks for a lock file on the line and, finding one, lets the line go, leaving what the
// modem said unread for the program dialling out; otherwise it takes the input itself.
void WaitForCalls(int line, const std::string& lock_file) {
  pollfd input{line, POLLIN, 0};
  while (::poll(&input, 1, -1) >= 0) {
    if (::access(lock_file.c_str(), F_OK) == 0) {
      ::close(line);
      return;
    }
    char bytes[64];
    if (::read(line, bytes, sizeof bytes) < 0) return;
  }
}

// A getty that has the line open while it waits for calls gives it up for our lock files, once
// the modem's answer to "AT" wakes it; the call then dials as on a free line, and the modem's
// answer to the wake-up is no reply to the call.
TEST(LineHoldersTest, AWaitingGettyStepsBackForOurLock) {
  Line line;
  // Raw, as the getty has set the line up to talk to the modem.
  line.modem.MakeRaw();
  const std::string device = line.Device();
  const std::string lock_file = line.LockFile();
  int getty_line = -1;
  OtherProgram getty(
      "mgetty", [&] { getty_line = Opened(device); }, [&] { WaitForCalls(getty_line, lock_file); });
  // The modem answers the wake-up as a modem on hook does.
  std::thread modem([&line] {
    if (line.modem.Receive(3) == "AT\r") line.modem.Say("AT\r\r\nOK\r\n");
  });
  ModemLine modem_line(line.locks);
  LineTaking taking = modem_line.Take(LineHolder::kCall, line.Device());
  modem.join();
  ASSERT_TRUE(taking.lease.Held()) << taking.refusal;
  EXPECT_TRUE(taking.lease.Locked());
  EXPECT_TRUE(taking.lease.Holding());
  EXPECT_EQ(HdbLock(::getpid()), test_support::ReadBytes(line.LockFile()));
  EXPECT_EQ("", FlocksAnotherProgramGets(line.Device()));

  PortFile port;
  port.Open(line.Device(), taking.lease.LendHold());
  EXPECT_EQ("", port.ReadAvailable()) << "the answer to the wake-up was left for the call";
  port.Write("ATDT123\r");
  EXPECT_EQ("ATDT123\r", line.modem.Receive(8));
  port.Close();
  taking.lease.Release();
  EXPECT_FALSE(fs::exists(line.LockFile()));
}

// The port's release at the end of a call drops DTR; the line is not opened again for the fax
// receiver before it has rested so for kHangUpRest, or the modem could take the drop for noise and
// stay on the call. Checked at the lease the call hands over, as the session takes it back.
TEST(LineHoldersTest, TheLineRestsWithDtrLowBeforeTheReceiverHoldsIt) {
  Line line;
  ModemLine modem_line(line.locks);
  LineTaking taking = modem_line.Take(LineHolder::kCall, line.Device());
  ASSERT_TRUE(taking.lease.Held()) << taking.refusal;
  {
    PortFile port;
    port.Open(line.Device(), taking.lease.LendHold());
    port.Close();
  }
  const auto dropped = std::chrono::steady_clock::now();
  taking.lease.PassTo(LineHolder::kFaxReceiver);
  ASSERT_EQ("", taking.lease.Hold());
  EXPECT_GE(std::chrono::steady_clock::now() - dropped, kHangUpRest);
  EXPECT_TRUE(taking.lease.Holding());
  EXPECT_EQ("", FlocksAnotherProgramGets(line.Device()));
}

// The receiver talks to the modem on the lease's own descriptor, and a program that locks with
// flock() stays off the line until the reception stops.
TEST(LineHoldersTest, TheReceiversWaitHoldsTheFlockAndStillHasTheLine) {
  Line line;
  Session session(line.ini, line.locks);
  session.LoadSettings();
  QuietView view;
  session.AttachReception(view);
  ASSERT_EQ("", session.ReserveLineForReception());
  EXPECT_EQ("", FlocksAnotherProgramGets(line.Device()));
  session.StartReception();
  ASSERT_TRUE(session.Receiving());
  EXPECT_FALSE(line.modem.Receive(1).empty()) << "the receiver never wrote to the modem";
  EXPECT_EQ("", FlocksAnotherProgramGets(line.Device()));
  session.StopReception();
  EXPECT_EQ(kBoth, FlocksAnotherProgramGets(line.Device()));
}

// A call that got through hands its line to the wait for the answer, which holds the flock()
// again as the receiver opens the port.
TEST(LineHoldersTest, TheLineHandedFromTheCallToTheWaitStaysHeld) {
  Line line;
  WriteBytes(line.ini,
             "[Config]\r\nFaxNr=08123456\r\n[Fax]\r\nReceiveAfterCall=1\r\n[Ports]\r\n"
             "COM1=" +
                 line.Device() + "\r\n");
  Session session(line.ini, line.locks);
  session.LoadSettings();
  session.Keys().Convert("ABC123");
  QuietView view;
  session.AttachReception(view);
  struct Answer : FaxAnswerView {
    explicit Answer(Session& s) : session(s) {}
    void ShowAnswerStatus(std::string_view) override {}
    void StartWatchingAnswer() override { session.StartReception(); }
    void StopWatchingAnswer() override {}
    Session& session;
  } answer(session);
  session.AttachAnswerView(answer);
  test_support::QuietControls controls;
  test_support::RecordedBoxes boxes;
  CallControl& call = session.AttachCall(controls, boxes);
  call.ButtonPress();
  ASSERT_TRUE(call.Calling()) << (boxes.shown.empty() ? "" : boxes.shown.back());
  EXPECT_EQ("", FlocksAnotherProgramGets(line.Device()));
  call.ButtonPress();
  ASSERT_TRUE(session.WaitingForAnswer());
  ASSERT_TRUE(session.Receiving());
  EXPECT_EQ("", FlocksAnotherProgramGets(line.Device()));
  session.StopReception();
  EXPECT_EQ(kBoth, FlocksAnotherProgramGets(line.Device()));
}

// /dev/modem leading to ttyS0 is one line under two names: both are locked, and both freed; when
// another program holds either name, neither is left locked.
TEST(LineHoldersTest, ALinkAndItsDeviceAreLockedAndFreedTogether) {
  Line line;
  const std::string link = line.folder.File("modem");
  fs::create_symlink(line.Device(), link);
  const std::string link_lock = line.locks + "/LCK..modem";
  ModemLine modem_line(line.locks);
  {
    LineTaking taking = modem_line.Take(LineHolder::kCall, link);
    ASSERT_TRUE(taking.lease.Held()) << taking.refusal;
    EXPECT_EQ(HdbLock(::getpid()), test_support::ReadBytes(link_lock));
    EXPECT_EQ(HdbLock(::getpid()), test_support::ReadBytes(line.LockFile()));
  }
  EXPECT_FALSE(fs::exists(link_lock));
  EXPECT_FALSE(fs::exists(line.LockFile()));

  OtherProgram other("minicom");
  for (const std::string& held : {link_lock, line.LockFile()}) {
    SCOPED_TRACE(held);
    WriteBytes(held, HdbLock(other.Pid()));
    LineTaking taking = modem_line.Take(LineHolder::kCall, link);
    EXPECT_FALSE(taking.lease.Held());
    EXPECT_EQ(IN_USE_BY(" (minicom)"), taking.refusal);
    EXPECT_EQ(1, std::distance(fs::directory_iterator(line.locks), fs::directory_iterator()))
        << "a lock of ours was left beside the other program's";
    fs::remove(held);
  }
}

// A program given the link locks the link's name alone. That lock keeps --ports and the probe
// off the line as well as the call, and the reception's second hold, after the call's port had
// the line, finds one that came meanwhile (from a program that took ours for stale).
TEST(LineHoldersTest, ALockOnALinksNameKeepsEveryPartOffTheLine) {
  Line line;
  const std::string link = line.folder.File("modem");
  fs::create_symlink(line.Device(), link);
  const std::string link_lock = line.locks + "/LCK..modem";
  OtherProgram other("minicom");
  WriteBytes(link_lock, HdbLock(other.Pid()));

  EXPECT_EQ(IN_USE_BY(" (minicom)"), CheckPortDevice(link, line.locks).message);
  const ModemProbe probe = ProbeModem(link, 300ms, line.locks);
  EXPECT_EQ(ModemProbe::Outcome::kHeld, probe.outcome);
  ASSERT_TRUE(probe.holder.has_value());
  EXPECT_EQ(other.Pid(), probe.holder->pid);
  EXPECT_EQ(link_lock, probe.holder->what);
  EXPECT_EQ("", line.modem.Received()) << "the probe asked a line another program holds";
  EXPECT_EQ(HdbLock(other.Pid()), test_support::ReadBytes(link_lock));
  fs::remove(link_lock);

  ModemLine modem_line(line.locks);
  LineTaking taking = modem_line.Take(LineHolder::kCall, link);
  ASSERT_TRUE(taking.lease.Held()) << taking.refusal;
  {
    PortFile port;
    port.Open(link, taking.lease.LendHold());
    port.Close();
  }
  taking.lease.PassTo(LineHolder::kFaxReceiver);
  WriteBytes(link_lock, HdbLock(other.Pid()));
  EXPECT_EQ(IN_USE_BY(" (minicom)"), taking.lease.Hold());
  EXPECT_FALSE(taking.lease.Holding());
  EXPECT_EQ(kBoth, FlocksAnotherProgramGets(line.Device()));
  taking.lease.Release();
  EXPECT_EQ(HdbLock(other.Pid()), test_support::ReadBytes(link_lock)) << "not ours to remove";
  EXPECT_FALSE(fs::exists(line.LockFile()));
}

}  // namespace
}  // namespace pelmora
