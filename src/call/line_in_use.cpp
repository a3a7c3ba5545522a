#include "call/line_in_use.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

#include "platform/ascii.h"

namespace pelmora {
namespace {

namespace fs = std::filesystem;

// The lock file's name: the device's path under /dev with '/' as '_' (LCK..ttyACM0,
// LCK..pts_3), or its file name for a device elsewhere.
std::string LockFileName(const fs::path& device) {
  std::string name = device.string();
  if (name.starts_with("/dev/")) {
    name.erase(0, 5);
  } else {
    name = device.filename().string();
  }
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return "LCK.." + name;
}

std::string Contents(const fs::path& path, std::size_t most) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(most, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(most));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// The pid a lock file names: ten digits and a newline, or four bytes of a binary int from older
// programs. 0 when it names none.
pid_t PidInLockFile(const fs::path& path) {
  const std::string bytes = Contents(path, 64);
  std::string_view text = bytes;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  text = TrimBlanksAndTabs(text);
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (error == std::errc() && end == text.data() + text.size() && !text.empty()) {
    return pid > 0 ? pid : 0;
  }
  if (bytes.size() == sizeof(int)) {
    int binary = 0;
    std::memcpy(&binary, bytes.data(), sizeof binary);
    return binary > 0 ? binary : 0;
  }
  return 0;
}

// EPERM: alive, only not ours to signal.
bool Alive(pid_t pid) {
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::string ProcessName(const fs::path& proc, pid_t pid) {
  std::string name = Contents(proc / std::to_string(pid) / "comm", 64);
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// A process other than this one with the device `device` open, among those this user may look at.
std::optional<LineHolder> OpenInAnotherProcess(dev_t device, const fs::path& proc) {
  const pid_t self = ::getpid();
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(proc, error)) {
    const std::string name = entry.path().filename().string();
    pid_t pid = 0;
    const auto [end, bad] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (bad != std::errc() || end != name.data() + name.size() || pid == self) continue;
    std::error_code unreadable;  // another user's process, or one that has just ended
    for (const fs::directory_entry& fd : fs::directory_iterator(entry.path() / "fd", unreadable)) {
      struct stat node {};
      if (::stat(fd.path().c_str(), &node) == 0 && S_ISCHR(node.st_mode) &&
          node.st_rdev == device) {
        return LineHolder{LineHolder::How::kOpenInProcess, pid, ProcessName(proc, pid)};
      }
    }
  }
  return std::nullopt;
}

// Asks the device itself, through a descriptor of our own that takes nothing: whether it is in
// exclusive mode and whether a descriptor holds its flock().
std::optional<LineHolder> HeldOnTheDevice(const fs::path& device) {
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EBUSY) return LineHolder{LineHolder::How::kExclusive, 0, ""};
    return std::nullopt;
  }
  std::optional<LineHolder> holder;
  int exclusive = 0;
  if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
    holder = LineHolder{LineHolder::How::kExclusive, 0, ""};
  } else if (::flock(fd, LOCK_EX | LOCK_NB) < 0) {
    if (errno == EWOULDBLOCK) holder = LineHolder{LineHolder::How::kFlock, 0, ""};
  } else {
    ::flock(fd, LOCK_UN);
  }
  ::close(fd);
  return holder;
}

}  // namespace

std::optional<LineHolder> OtherProgramOnLine(const std::string& device_path,
                                             const std::string& lock_folder,
                                             const std::string& proc) {
  std::error_code error;
  const fs::path device = fs::canonical(device_path, error);
  struct stat node {};
  if (error || ::stat(device.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) return std::nullopt;

  const fs::path lock_file = fs::path(lock_folder) / LockFileName(device);
  if (const pid_t pid = PidInLockFile(lock_file); pid > 0 && pid != ::getpid() && Alive(pid)) {
    return LineHolder{LineHolder::How::kLockFile, pid, lock_file.string()};
  }
  if (auto holder = OpenInAnotherProcess(node.st_rdev, proc)) return holder;
  return HeldOnTheDevice(device);
}

}  // namespace pelmora
