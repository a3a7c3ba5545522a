#include "platform/line_in_use.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

#include "platform/line_lock.h"
#include "platform/unique_fd.h"

namespace pelmora {
namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& path, std::size_t most) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(most, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(most));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

std::string ProcessName(const fs::path& proc, pid_t pid) {
  std::string name = Contents(proc / std::to_string(pid) / "comm", 64);
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// A process other than this one with the device `device` open, among those this user may look at.
std::optional<LineOccupant> OpenInAnotherProcess(dev_t device, const fs::path& proc) {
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
        return LineOccupant{LineOccupant::How::kOpenInProcess, pid, ProcessName(proc, pid)};
      }
    }
  }
  return std::nullopt;
}

// Asks the device itself, through a descriptor of our own that takes nothing: whether it is in
// exclusive mode and whether a descriptor holds its flock().
std::optional<LineOccupant> HeldOnTheDevice(const fs::path& device) {
  const UniqueFd fd(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.IsOpen()) {
    if (errno == EBUSY) return LineOccupant{LineOccupant::How::kExclusive, 0, ""};
    return std::nullopt;
  }
  std::optional<LineOccupant> holder;
  int exclusive = 0;
  if (::ioctl(fd.Get(), TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
    holder = LineOccupant{LineOccupant::How::kExclusive, 0, ""};
  } else if (::flock(fd.Get(), LOCK_EX | LOCK_NB) < 0) {
    if (errno == EWOULDBLOCK) holder = LineOccupant{LineOccupant::How::kFlock, 0, ""};
  } else {
    ::flock(fd.Get(), LOCK_UN);
  }
  return holder;
}

}  // namespace

std::optional<LineOccupant> OtherProgramOnLine(const std::string& device_path,
                                               const std::string& lock_folder,
                                               const std::string& proc) {
  std::error_code error;
  const fs::path device = fs::canonical(device_path, error);
  struct stat node {};
  if (error || ::stat(device.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) return std::nullopt;

  if (const std::optional<pid_t> pid = LockFileHolder(lock_folder, device.string())) {
    return LineOccupant{LineOccupant::How::kLockFile, *pid,
                        (fs::path(lock_folder) / LockFileName(device.string())).string()};
  }
  if (auto holder = OpenInAnotherProcess(node.st_rdev, proc)) return holder;
  return HeldOnTheDevice(device);
}

}  // namespace pelmora
