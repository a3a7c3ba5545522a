#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstddef>

#include "platform/ascii.h"
#include "platform/errors.h"
#include "platform/ini_file.h"
#include "platform/os_error.h"

namespace pelmora {
namespace {

// The size of the stream's buffer: the device is handed at most this many bytes at a time.
constexpr std::size_t kPieceSize = 128;

constexpr int kFileNotFound = 2;
constexpr int kFileNotOpen = 103;

// n of a name "COMn:", or 0 when the name has any other form (or n does not fit an int).
int PortNumber(std::string_view name) {
  if (name.size() < 5 || !EqualsIgnoringAsciiCase(name.substr(0, 3), "COM") || name.back() != ':') {
    return 0;
  }
  const std::string_view digits = name.substr(3, name.size() - 4);
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
  }
  int number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return number;
}

// Undoes what opening set up and closes `fd`. Returns the errno of a failing close(), else 0.
// The other calls are best effort: on a device that went away they fail, and the close is what
// matters.
int ReleaseDescriptor(int fd, bool terminal, bool locked) noexcept {
  if (terminal) {
    // Output stuck behind a stalled line would otherwise make close() wait for it to drain.
    ::tcflush(fd, TCOFLUSH);
    ::ioctl(fd, TIOCNXCL);
  }
  if (locked) ::flock(fd, LOCK_UN);
  if (::close(fd) == 0) return 0;
  // Linux has released the descriptor even when close() is interrupted; nothing is lost.
  return errno == EINTR ? 0 : errno;
}

[[noreturn]] void FailOpen(int error, OsCallStage stage, int fd, bool terminal, bool locked) {
  ReleaseDescriptor(fd, terminal, locked);
  throw InOutError(WindowsErrorCode(error, stage));
}

// A write to a FIFO whose reader has gone raises SIGPIPE, which would end the program. Keeps it
// blocked for the length of a write so the failure arrives as EPIPE, and takes back a SIGPIPE the
// write raised so it does not fire once unblocked.
class SigPipeBlock {
 public:
  SigPipeBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    was_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
  }
  ~SigPipeBlock() {
    sigset_t pending;
    if (!was_pending_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
      const timespec no_wait{};
      while (sigtimedwait(&pipe_, nullptr, &no_wait) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigPipeBlock(const SigPipeBlock&) = delete;
  SigPipeBlock& operator=(const SigPipeBlock&) = delete;

 private:
  sigset_t pipe_;
  sigset_t previous_;
  bool was_pending_ = false;
};

}  // namespace

std::string PortDevicePath(std::string_view port_name, const std::string& ini_path) {
  const int number = PortNumber(port_name);
  if (number <= 0) return "";
  const std::string key = "COM" + std::to_string(number);
  std::string mapped = IniFile(ini_path).ReadString("Ports", key, "");
  if (!mapped.empty()) return mapped;
  return "/dev/ttyS" + std::to_string(number - 1);
}

PortFile::~PortFile() {
  if (IsOpen()) ReleaseDescriptor(fd_, terminal_, locked_);
}

void PortFile::Open(const std::string& device_path) {
  if (IsOpen()) {
    ReleaseDescriptor(fd_, terminal_, locked_);
    fd_ = -1;
    terminal_ = false;
    locked_ = false;
  }
  if (device_path.empty()) throw InOutError(kFileNotFound);

  // Read and write, to hear the modem's answers. A FIFO stays write-only: opened for reading too,
  // it would be its own reader, open with nobody at the other end and hand back our own line.
  struct stat node {};
  const bool fifo = ::stat(device_path.c_str(), &node) == 0 && S_ISFIFO(node.st_mode);
  // Non-blocking so a serial device does not hold the open until carrier appears.
  const int fd =
      ::open(device_path.c_str(), (fifo ? O_WRONLY : O_RDWR) | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw InOutError(WindowsErrorCode(errno, OsCallStage::kOpening));

  // Writes, though, wait until the device has taken the bytes.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    FailOpen(errno, OsCallStage::kInUse, fd, false, false);
  }

  termios settings{};
  bool terminal = true;
  if (::tcgetattr(fd, &settings) < 0) {
    // A node with no hardware behind it opens, then fails here with EIO.
    if (errno != ENOTTY) FailOpen(errno, OsCallStage::kOpening, fd, false, false);
    terminal = false;
  }

  // The lock keeps out other programs even when they could ignore exclusive mode (as root can).
  bool locked = true;
  if (::flock(fd, LOCK_EX | LOCK_NB) < 0) {
    // A file on a file system without locks is still written; a held lock never is.
    const bool unsupported = errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP;
    if (terminal || !unsupported) FailOpen(errno, OsCallStage::kInUse, fd, false, false);
    locked = false;
  }

  // A file standing in for the modem holds the last call's line only, as a newly written file.
  struct stat status {};
  if (!terminal && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::ftruncate(fd, 0) < 0) {
    FailOpen(errno, OsCallStage::kInUse, fd, false, locked);
  }

  if (terminal) {
    if (::ioctl(fd, TIOCEXCL) < 0) FailOpen(errno, OsCallStage::kInUse, fd, false, locked);
    // Raw output so CR LF goes out as those two bytes; hang up on close. Speed, framing and flow
    // control stay as the user set them.
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    settings.c_cflag |= HUPCL;
    if (::tcsetattr(fd, TCSANOW, &settings) < 0) {
      FailOpen(errno, OsCallStage::kInUse, fd, true, locked);
    }
  }

  fd_ = fd;
  terminal_ = terminal;
  locked_ = locked;
}

void PortFile::Write(std::string_view bytes) {
  if (!IsOpen()) throw InOutError(kFileNotOpen);
  const SigPipeBlock sigpipe_block;
  while (!bytes.empty()) {
    std::string_view piece = bytes.substr(0, kPieceSize);
    bytes.remove_prefix(piece.size());
    while (!piece.empty()) {
      const ssize_t written = ::write(fd_, piece.data(), piece.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        throw InOutError(WindowsErrorCode(errno));
      }
      // Taking nothing without an error would repeat forever: treat it as a failed device.
      if (written == 0) throw InOutError(WindowsErrorCode(EIO));
      piece.remove_prefix(static_cast<std::size_t>(written));
    }
  }
}

std::string PortFile::ReadAvailable() {
  // Only a terminal has a modem behind it; a plain file would hand back what it holds.
  if (!IsOpen() || !terminal_) return "";
  std::string bytes;
  char buffer[256];
  // Bounded, so a modem that never stops talking cannot hold the window.
  while (bytes.size() < 16 * sizeof buffer) {
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, 0) <= 0 || !(ready.revents & POLLIN)) break;
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // End of file or EIO: the line has hung up and nothing more will come.
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

void PortFile::Close() {
  if (!IsOpen()) throw InOutError(kFileNotOpen);
  const int error = ReleaseDescriptor(fd_, terminal_, locked_);
  fd_ = -1;
  terminal_ = false;
  locked_ = false;
  if (error != 0) throw InOutError(WindowsErrorCode(error));
}

}  // namespace pelmora
