#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "platform/errors.h"
#include "platform/os_error.h"

namespace pelmora {
namespace {

// The size of the stream's buffer: the device is handed at most this many bytes at a time.
constexpr std::size_t kPieceSize = 128;

constexpr int kFileNotFound = 2;
constexpr int kFileNotOpen = 103;
// The platform's code for a serial device that did not take the bytes in time.
constexpr int kSerialTimeout = 1121;

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long the port may wait for the device to take bytes, on a write and on release: the bytes'
// time on the line at the port's speed, plus a margin for the device's buffers and the scheduler,
// but never more than a few seconds, so that a line stopped by flow control (XOFF, CTS low) cannot
// freeze the window. Even at 300 bit/s a dial line fits well inside the cap.
constexpr milliseconds kDeviceMargin{1000};
constexpr milliseconds kDeviceWaitCap{5000};

milliseconds DeviceWaitBound(std::size_t bytes, long bits_per_second, int bits_per_character) {
  if (bits_per_second <= 0) return kDeviceWaitCap;  // no line speed: a file, a FIFO, B0
  const long double seconds = static_cast<long double>(bytes) * bits_per_character /
                              static_cast<long double>(bits_per_second);
  const long double line_ms = std::min<long double>(seconds * 1000, kDeviceWaitCap.count());
  return std::min(kDeviceWaitCap, kDeviceMargin + milliseconds(static_cast<long>(line_ms)));
}

long BitsPerSecond(speed_t speed) {
  static constexpr struct {
    speed_t code;
    long bits;
  } kSpeeds[] = {
      {B50, 50},           {B75, 75},           {B110, 110},         {B134, 134},
      {B150, 150},         {B200, 200},         {B300, 300},         {B600, 600},
      {B1200, 1200},       {B1800, 1800},       {B2400, 2400},       {B4800, 4800},
      {B9600, 9600},       {B19200, 19200},     {B38400, 38400},     {B57600, 57600},
      {B115200, 115200},   {B230400, 230400},   {B460800, 460800},   {B921600, 921600},
      {B1000000, 1000000}, {B2000000, 2000000}, {B4000000, 4000000},
  };
  for (const auto& s : kSpeeds) {
    if (s.code == speed) return s.bits;
  }
  return 0;
}

// Start bit, data bits, parity and stop bits of one character under `settings`.
int BitsPerCharacter(const termios& settings) {
  int data = 8;
  switch (settings.c_cflag & CSIZE) {
    case CS5:
      data = 5;
      break;
    case CS6:
      data = 6;
      break;
    case CS7:
      data = 7;
      break;
    default:
      break;
  }
  return 1 + data + ((settings.c_cflag & PARENB) ? 1 : 0) + ((settings.c_cflag & CSTOPB) ? 2 : 1);
}

// Waits until `fd` takes bytes again or `deadline` passes; the latter raises the serial time-out.
// Returns whether the device reported an error or a hang-up instead of room.
bool WaitUntilWritable(int fd, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) throw InOutError(kSerialTimeout);
    pollfd ready{fd, POLLOUT, 0};
    const int n = ::poll(&ready, 1, static_cast<int>(std::min<long>(left.count(), INT_MAX)));
    if (n < 0 && errno != EINTR) throw InOutError(WindowsErrorCode(errno));
    if (n > 0) return (ready.revents & POLLOUT) == 0;
  }
}

// Whether the terminal still holds output it has not sent: its queue, or (where the driver tells)
// the transmitter itself.
bool OutputPending(int fd) {
  int queued = 0;
  if (::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0) return true;
  unsigned int line_status = 0;
  return ::ioctl(fd, TIOCSERGETLSR, &line_status) == 0 && (line_status & TIOCSER_TEMT) == 0;
}

// Gives the device a bounded time to send what it holds. Returns whether it did.
bool WaitForOutputToDrain(int fd, long bits_per_second, int bits_per_character) {
  if (!OutputPending(fd)) return true;
  int queued = 0;
  if (::ioctl(fd, TIOCOUTQ, &queued) != 0) queued = 0;
  const Clock::time_point deadline =
      Clock::now() + DeviceWaitBound(static_cast<std::size_t>(std::max(queued, 0)), bits_per_second,
                                     bits_per_character);
  // tcdrain() could wait without end on a stopped line, so the queue is watched instead.
  while (OutputPending(fd)) {
    if (Clock::now() >= deadline) return false;
    ::poll(nullptr, 0, 5);
  }
  return true;
}

// Undoes what opening set up and closes `fd`. Returns the errno of a failing close(), else 0.
// The other calls are best effort: on a device that went away they fail, and the close is what
// matters. `discard_output` throws away what the device has not sent yet: output stuck behind a
// stalled line would otherwise make close() wait for it to drain. Only then, since on a
// pseudo-terminal the flush also eats bytes the other side has not read yet.
int ReleaseDescriptor(UniqueFd& fd, bool terminal, bool locked,
                      bool discard_output = true) noexcept {
  if (terminal) {
    if (discard_output) ::tcflush(fd.Get(), TCOFLUSH);
    ::ioctl(fd.Get(), TIOCNXCL);
  }
  if (locked) ::flock(fd.Get(), LOCK_UN);
  return fd.Close();
}

[[noreturn]] void FailOpen(int error, OsCallStage stage, UniqueFd& fd, bool terminal, bool locked) {
  ReleaseDescriptor(fd, terminal, locked);
  throw InOutError(WindowsErrorCode(error, stage));
}

// A write to a FIFO whose reader has gone raises SIGPIPE, which would end the program. Keeps it
// blocked for the length of a write to a FIFO or socket so the failure arrives as EPIPE, and takes
// back a SIGPIPE the write raised so it does not fire once unblocked.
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

// How the port's device is opened. Read and write, to hear the modem's answers; a FIFO stays
// write-only: opened for reading too, it would be its own reader, open with nobody at the other end
// and hand back our own line. Non-blocking so a serial device does not hold the open until carrier
// appears, and so that no write waits longer than its bound. A plain file is appended to, so a
// mapping to the wrong file never destroys what it held; O_APPEND means nothing to a terminal.
int PortOpenFlags(const std::string& path) {
  struct stat node {};
  const bool fifo = ::stat(path.c_str(), &node) == 0 && S_ISFIFO(node.st_mode);
  return (fifo ? O_WRONLY : O_RDWR) | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | O_APPEND;
}

}  // namespace

UniqueFd OpenPortDevice(const std::string& device_path) {
  return UniqueFd(::open(device_path.c_str(), PortOpenFlags(device_path)));
}

bool MayCreatePortFile(const std::string& device_path) {
  struct stat node {};
  if (::lstat(device_path.c_str(), &node) == 0) return false;  // there, or a dangling link
  const std::size_t slash = device_path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : device_path.substr(0, slash));
  char* resolved = ::realpath(folder.c_str(), nullptr);
  if (resolved == nullptr) return false;
  const std::string real(resolved);
  std::free(resolved);
  return real != "/dev" && !real.starts_with("/dev/");
}

PortFile::~PortFile() {
  if (IsOpen()) ReleaseDescriptor(fd_, terminal_, locked_);
}

void PortFile::Open(const std::string& device_path, UniqueFd line) {
  if (IsOpen()) {
    ReleaseDescriptor(fd_, terminal_, locked_);
    terminal_ = false;
    locked_ = false;
  }
  if (device_path.empty()) throw InOutError(kFileNotFound);

  UniqueFd fd = line.IsOpen() ? std::move(line) : OpenPortDevice(device_path);
  if (!fd.IsOpen() && errno == ENOENT) {
    if (MayCreatePortFile(device_path)) {
      // 0666 lets the umask decide the mode, as for any file the program creates. O_EXCL makes
      // sure nothing that appeared meanwhile, not even a link, is followed.
      fd.Reset(::open(device_path.c_str(), PortOpenFlags(device_path) | O_CREAT | O_EXCL, 0666));
      if (!fd.IsOpen() && errno == EEXIST) fd = OpenPortDevice(device_path);
    } else {
      errno = ENOENT;
    }
  }
  if (!fd.IsOpen()) throw InOutError(WindowsErrorCode(errno, OsCallStage::kOpening));

  termios settings{};
  bool terminal = true;
  if (::tcgetattr(fd.Get(), &settings) < 0) {
    // A node with no hardware behind it opens, then fails here with EIO.
    if (errno != ENOTTY) FailOpen(errno, OsCallStage::kOpening, fd, false, false);
    terminal = false;
  }

  // The lock keeps out other programs even when they could ignore exclusive mode (as root can). On
  // the lease's descriptor it is held already, and taking it again there is a no-op.
  bool locked = true;
  if (::flock(fd.Get(), LOCK_EX | LOCK_NB) < 0) {
    // A file on a file system without locks is still written; a held lock never is.
    const bool unsupported = errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP;
    if (terminal || !unsupported) FailOpen(errno, OsCallStage::kInUse, fd, false, false);
    locked = false;
  }

  if (terminal) {
    if (::ioctl(fd.Get(), TIOCEXCL) < 0) FailOpen(errno, OsCallStage::kInUse, fd, false, locked);
    // Raw output so CR LF goes out as those two bytes; hang up on close. The modem's answers are
    // read as they come and never echoed back: a modem drops the dialling at any character it
    // receives, and a terminal's default echo would send it its own answer. Speed, framing and
    // flow control stay as the user set them.
    constexpr tcflag_t kLocalModes = ECHO | ECHONL | ICANON | ISIG | IEXTEN;
    // Left alone when already so, as after the first call: every system call counts on the way
    // from the button to the line.
    if ((settings.c_oflag & OPOST) != 0 || (settings.c_cflag & HUPCL) == 0 ||
        (settings.c_lflag & kLocalModes) != 0 || settings.c_cc[VMIN] != 1 ||
        settings.c_cc[VTIME] != 0) {
      settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
      settings.c_cflag |= HUPCL;
      settings.c_lflag &= ~kLocalModes;
      settings.c_cc[VMIN] = 1;
      settings.c_cc[VTIME] = 0;
      if (::tcsetattr(fd.Get(), TCSANOW, &settings) < 0) {
        FailOpen(errno, OsCallStage::kInUse, fd, true, locked);
      }
    }
  }

  struct stat status {};
  const bool pipe = !terminal && ::fstat(fd.Get(), &status) == 0 &&
                    (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));

  fd_ = std::move(fd);
  terminal_ = terminal;
  locked_ = locked;
  bits_per_second_ = terminal ? BitsPerSecond(::cfgetospeed(&settings)) : 0;
  bits_per_character_ = terminal ? BitsPerCharacter(settings) : 10;
  pipe_ = pipe;
  write_failed_ = false;
}

void PortFile::Write(std::string_view bytes) {
  if (!IsOpen()) throw InOutError(kFileNotOpen);
  std::optional<SigPipeBlock> sigpipe_block;
  if (pipe_) sigpipe_block.emplace();
  // Until every byte is taken: a write that fails leaves the line refusing bytes.
  write_failed_ = true;
  // Taken at the first wait, which a device that keeps up never needs.
  std::optional<Clock::time_point> deadline;
  const std::size_t total = bytes.size();
  bool device_reported_error = false;
  while (!bytes.empty()) {
    std::string_view piece = bytes.substr(0, kPieceSize);
    bytes.remove_prefix(piece.size());
    while (!piece.empty()) {
      const ssize_t written = ::write(fd_.Get(), piece.data(), piece.size());
      if (written > 0) {
        piece.remove_prefix(static_cast<std::size_t>(written));
        continue;
      }
      // Taking nothing without an error would repeat forever: treat it as a failed device.
      if (written == 0) throw InOutError(WindowsErrorCode(EIO));
      if (errno == EINTR) continue;
      if (errno != EAGAIN) throw InOutError(WindowsErrorCode(errno));
      // No room even though poll() reported the device's error or hang-up: it is gone.
      if (device_reported_error) throw InOutError(WindowsErrorCode(EIO));
      if (!deadline) {
        deadline = Clock::now() + DeviceWaitBound(total, bits_per_second_, bits_per_character_);
      }
      device_reported_error = WaitUntilWritable(fd_.Get(), *deadline);
    }
  }
  write_failed_ = false;
}

std::string PortFile::ReadAvailable() {
  // Only a terminal has a modem behind it; a plain file would hand back what it holds.
  if (!IsOpen() || !terminal_) return "";
  std::string bytes;
  char buffer[256];
  // Bounded, so a modem that never stops talking cannot hold the window.
  while (bytes.size() < 16 * sizeof buffer) {
    pollfd ready{fd_.Get(), POLLIN, 0};
    if (::poll(&ready, 1, 0) <= 0 || !(ready.revents & POLLIN)) break;
    const ssize_t n = ::read(fd_.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // End of file or EIO: the line has hung up and nothing more will come.
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

std::string PortFile::ReadWithin(milliseconds limit) {
  if (!IsOpen() || !terminal_) return "";
  const Clock::time_point deadline = Clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
    pollfd ready{fd_.Get(), POLLIN, 0};
    const int n = ::poll(&ready, 1, static_cast<int>(std::clamp<long>(left.count(), 0, INT_MAX)));
    if (n < 0 && errno == EINTR) continue;
    // A hang-up or error comes back at once as well; ReadAvailable finds nothing in it.
    if (n > 0) return ReadAvailable();
    return "";
  }
}

void PortFile::SetForBinaryData(long bits_per_second) {
  if (!IsOpen() || !terminal_) return;
  static constexpr struct {
    long bits;
    speed_t code;
  } kSpeeds[] = {{19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};
  const auto* found = std::find_if(std::begin(kSpeeds), std::end(kSpeeds),
                                   [&](const auto& s) { return s.bits == bits_per_second; });
  termios settings{};
  if (::tcgetattr(fd_.Get(), &settings) < 0) return;
  if (found != std::end(kSpeeds)) {
    ::cfsetispeed(&settings, found->code);
    ::cfsetospeed(&settings, found->code);
  }
  settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                             ICRNL | IXON | IXOFF | IXANY | INPCK);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  settings.c_cflag |= CS8;
  if (::tcsetattr(fd_.Get(), TCSANOW, &settings) == 0) {
    bits_per_second_ = BitsPerSecond(::cfgetospeed(&settings));
    bits_per_character_ = BitsPerCharacter(settings);
  }
}

bool PortFile::HungUp() {
  if (!IsOpen()) return true;
  if (!terminal_) return false;
  pollfd ready{fd_.Get(), POLLIN, 0};
  if (::poll(&ready, 1, 0) <= 0) return false;
  return (ready.revents & (POLLHUP | POLLERR)) != 0 && (ready.revents & POLLIN) == 0;
}

void PortFile::Close() {
  if (!IsOpen()) throw InOutError(kFileNotOpen);
  // A quick hang-up must not eat the line the modem has not taken yet; a stalled line must not
  // hold up the release either.
  // After a failed write the line has just refused bytes: waiting for it again would only hold up
  // the window, so what it holds is discarded at once.
  const bool drained = terminal_ && !write_failed_ &&
                       WaitForOutputToDrain(fd_.Get(), bits_per_second_, bits_per_character_);
  const int error = ReleaseDescriptor(fd_, terminal_, locked_, !drained);
  terminal_ = false;
  locked_ = false;
  if (error != 0) throw InOutError(WindowsErrorCode(error));
}

}  // namespace pelmora
