// Whether another program holds the modem's line, asked of a real pseudo-terminal held in each of
// the ways programs hold one.

#include "platform/line_in_use.h"
#include "line/modem_line.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "modem_pty.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

using test_support::ModemPty;
using test_support::TempFolder;
using test_support::WriteBytes;

// Another process, alive until the test ends it. `then` runs in it before it reports ready.
class OtherProcess {
 public:
  // Two pipes tie the processes together: the child sends one byte on `ready` once `then` has run,
  // while `end` never carries a byte and tells the child to leave by being closed.
  explicit OtherProcess(const std::function<void()>& then = [] {}) {
    int ready[2];
    int end[2];
    if (::pipe(ready) != 0 || ::pipe(end) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(end[1]);
      // Whatever `then` opens or locks stays held until the child exits, so by the time the
      // constructor returns the line is already taken.
      then();
      char byte = 'r';
      if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
      // Until the test closes its end.
      while (::read(end[0], &byte, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(end[0]);
    end_ = end[1];
    char byte = 0;
    // With the parent's copy of the write end closed, a child that dies early makes this read
    // return 0 and the expectation fail, instead of blocking for good.
    EXPECT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
  }
  ~OtherProcess() { End(); }
  OtherProcess(const OtherProcess&) = delete;
  OtherProcess& operator=(const OtherProcess&) = delete;

  pid_t Pid() const { return pid_; }

  // Ends it and waits until it is gone, so its pid names no process.
  void End() {
    // A case may call End() itself before the destructor does; the -1 makes the second call do
    // nothing.
    if (end_ < 0) return;
    ::close(end_);
    end_ = -1;
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  int end_ = -1;
};

// The pid is right-aligned in ten columns and followed by a newline: 4711 becomes six blanks,
// "4711" and "\n". These 11 bytes and the terminator fit in `text`.
std::string HdbLock(pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

// The int's own bytes in the machine's order, without a newline. The length is passed because
// small pids contain zero bytes: 4711 is 67 12 00 00 in hexadecimal on a little-endian machine.
std::string BinaryLock(pid_t pid) {
  const int value = pid;
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// A descriptor of this process on the line, besides the one the check opens.
class OwnDescriptor {
 public:
  explicit OwnDescriptor(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
  }
  ~OwnDescriptor() { ::close(fd_); }
  OwnDescriptor(const OwnDescriptor&) = delete;
  OwnDescriptor& operator=(const OwnDescriptor&) = delete;
  int Fd() const { return fd_; }

 private:
  int fd_;
};

// Members are destroyed in reverse order, so the descriptor is closed and the other process ended
// before the folder and the pseudo-terminal go.
struct Fixture {
  ModemPty pty;
  TempFolder folder;
  std::string locks = folder.File("lock");
  std::optional<OtherProcess> other;
  std::optional<OwnDescriptor> own;

  Fixture() {
    pty.CloseSlave();
    std::filesystem::create_directory(locks);
  }
  // The lock file the modem line's lease makes for the pseudo-terminal.
  std::string LockFile() const { return locks + "/" + LockFileName(pty.SlavePath()); }
};

struct HeldCase {
  const char* name;
  std::function<std::string(Fixture&)> hold;  // holds the line; returns the path to ask about
  std::optional<LineOccupant::How> how;       // none for a line that counts as free
  // Stays false where the test process itself is the holder: `other` is then empty and has no pid
  // to compare.
  bool names_the_process = false;
};

TEST(LineInUseTest, FindsEachWayAnotherProgramHoldsTheLine) {
  const HeldCase cases[] = {
      {"nobody", [](Fixture& f) { return f.pty.SlavePath(); }, std::nullopt},
      {"lock file of a live process",
       [](Fixture& f) {
         f.other.emplace();
         WriteBytes(f.LockFile(), HdbLock(f.other->Pid()));
         return f.pty.SlavePath();
       },
       LineOccupant::How::kLockFile, true},
      {"lock file with a binary pid",
       [](Fixture& f) {
         f.other.emplace();
         WriteBytes(f.LockFile(), BinaryLock(f.other->Pid()));
         return f.pty.SlavePath();
       },
       LineOccupant::How::kLockFile, true},
      {"lock file found through a link to the device",
       [](Fixture& f) {
         // The lock bears the device's name while the question is asked by the link's, so it is
         // found only if the link is followed.
         f.other.emplace();
         WriteBytes(f.LockFile(), HdbLock(f.other->Pid()));
         const std::string link = f.folder.File("by-id-modem");
         std::filesystem::create_symlink(f.pty.SlavePath(), link);
         return link;
       },
       LineOccupant::How::kLockFile, true},
      {"stale lock file of a process that has ended",
       [](Fixture& f) {
         OtherProcess ended;
         WriteBytes(f.LockFile(), HdbLock(ended.Pid()));
         // The pid is written while the process lives; after End() has reaped it, the file names a
         // process that is gone.
         ended.End();
         return f.pty.SlavePath();
       },
       std::nullopt},
      {"lock file naming no process",
       [](Fixture& f) {
         WriteBytes(f.LockFile(), "garbage\n");
         return f.pty.SlavePath();
       },
       std::nullopt},
      {"open in another process without any lock",
       [](Fixture& f) {
         const std::string path = f.pty.SlavePath();
         f.other.emplace([path] { ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK); });
         return path;
       },
       LineOccupant::How::kOpenInProcess, true},
      {"flock on another descriptor",
       [](Fixture& f) {
         f.own.emplace(f.pty.SlavePath());
         // A flock() belongs to the open file description, so one taken here conflicts with a
         // separate open() even in the same process.
         EXPECT_EQ(::flock(f.own->Fd(), LOCK_EX | LOCK_NB), 0);
         return f.pty.SlavePath();
       },
       LineOccupant::How::kFlock},
      {"exclusive mode",
       [](Fixture& f) {
         f.own.emplace(f.pty.SlavePath());
         // Exclusive mode is a state of the terminal: later opens fail with EBUSY unless the
         // caller is privileged.
         EXPECT_EQ(::ioctl(f.own->Fd(), TIOCEXCL), 0);
         return f.pty.SlavePath();
       },
       LineOccupant::How::kExclusive},
      {"open without a lock in this process only",
       [](Fixture& f) {
         f.own.emplace(f.pty.SlavePath());
         return f.pty.SlavePath();
       },
       std::nullopt},
      {"a plain file, even with a lock on it",
       [](Fixture& f) {
         const std::string file = f.folder.File("modem.txt");
         WriteBytes(file, "");
         f.own.emplace(file);
         // The same flock() on a terminal counts as a holder; here the path is no terminal.
         EXPECT_EQ(::flock(f.own->Fd(), LOCK_EX | LOCK_NB), 0);
         return file;
       },
       std::nullopt},
  };
  for (const HeldCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fixture;
    const std::string path = c.hold(fixture);
    const std::optional<LineOccupant> holder = OtherProgramOnLine(path, fixture.locks);
    // Stops the test on a mismatch, so `*c.how` below is read only when it has a value.
    ASSERT_EQ(holder.has_value(), c.how.has_value());
    if (!holder) continue;
    EXPECT_EQ(holder->how, *c.how);
    if (c.names_the_process) {
      EXPECT_EQ(holder->pid, fixture.other->Pid());
    }
    if (holder->how == LineOccupant::How::kLockFile) {
      EXPECT_EQ(holder->what, fixture.LockFile());
    }
  }
}

}  // namespace
}  // namespace pelmora
