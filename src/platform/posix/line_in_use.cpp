#include "platform/line_in_use.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/cp1252.h"
#include "platform/line_lock.h"
#include "platform/serial_port.h"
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

// Whether a descriptor of this process other than `except` has the device `device` open.
bool OpenHere(dev_t device, int except, const fs::path& proc) {
  std::error_code unreadable;
  for (const fs::directory_entry& fd : fs::directory_iterator(proc / "self" / "fd", unreadable)) {
    struct stat node {};
    if (fd.path().filename() != std::to_string(except) && ::stat(fd.path().c_str(), &node) == 0 &&
        S_ISCHR(node.st_mode) && node.st_rdev == device) {
      return true;
    }
  }
  return false;
}

// A process other than this one with the device `device` open, among those this user may look at.
// Every descriptor of every process is looked at on the way to each call, so each is asked
// relative to its process's open folder: no path is walked from /proc again for each one.
std::optional<LineOccupant> OpenInAnotherProcess(dev_t device, const fs::path& proc) {
  const UniqueFd proc_fd(::open(proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!proc_fd.IsOpen()) return std::nullopt;
  DIR* processes = ::fdopendir(::dup(proc_fd.Get()));
  if (processes == nullptr) return std::nullopt;
  const std::unique_ptr<DIR, int (*)(DIR*)> processes_closer(processes, ::closedir);
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(processes)) {
    const std::string_view name = entry->d_name;
    pid_t pid = 0;
    const auto [end, bad] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (bad != std::errc() || end != name.data() + name.size() || pid == self) continue;
    // Another user's process, or one that has just ended: nothing to see.
    const int fd_folder = ::openat(proc_fd.Get(), (std::string(name) + "/fd").c_str(),
                                   O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_folder < 0) continue;
    DIR* descriptors = ::fdopendir(fd_folder);
    if (descriptors == nullptr) {
      ::close(fd_folder);
      continue;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> descriptors_closer(descriptors, ::closedir);
    while (const dirent* fd = ::readdir(descriptors)) {
      struct stat node {};
      if (fd->d_name[0] != '.' && ::fstatat(fd_folder, fd->d_name, &node, 0) == 0 &&
          S_ISCHR(node.st_mode) && node.st_rdev == device) {
        return LineOccupant{LineOccupant::How::kOpenInProcess, pid, ProcessName(proc, pid)};
      }
    }
  }
  return std::nullopt;
}

// The process holding an flock() on the node `node`, as /proc/locks lists it ("1: FLOCK  ADVISORY
// WRITE 4242 00:19:7 0 EOF"): seen even when that process is another user's. 0 when none is listed
// or the list cannot be read.
pid_t FlockHolder(const struct stat& node, const fs::path& proc) {
  std::ifstream locks(proc / "locks");
  char inode[64];
  std::snprintf(inode, sizeof inode, "%02x:%02x:%llu", ::major(node.st_dev), ::minor(node.st_dev),
                static_cast<unsigned long long>(node.st_ino));
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::string number, kind, mode, access, where;
    long pid = 0;
    // A waiting request is listed as "1: -> FLOCK ..." and holds nothing.
    if (!(words >> number >> kind >> mode >> access >> pid >> where) || kind != "FLOCK") continue;
    if (where == inode && pid > 0 && pid != ::getpid()) return static_cast<pid_t>(pid);
  }
  return 0;
}

LineOccupant FlockOccupant(const struct stat& node, const fs::path& proc) {
  const pid_t pid = FlockHolder(node, proc);
  return LineOccupant{LineOccupant::How::kFlock, pid, pid > 0 ? ProcessName(proc, pid) : ""};
}

// What the device at `device` says of its holders, asked through a descriptor of ours: that it is
// in exclusive mode, or that another descriptor holds its flock(). Otherwise `held` gets that
// descriptor, holding the flock(), so that no moment passes in which the line is free; it stays
// empty when the device cannot be opened or takes no flock() (the port's own open then tells why).
// `open_elsewhere`: another process is known to have the device open.
std::optional<LineOccupant> HoldDevice(const fs::path& device, const struct stat& node,
                                       const fs::path& proc, bool open_elsewhere, UniqueFd& held) {
  UniqueFd fd = OpenPortDevice(device.string());
  if (!fd.IsOpen()) {
    if (errno == EBUSY) return LineOccupant{LineOccupant::How::kExclusive, 0, ""};
    return std::nullopt;
  }
  // Opened all the same, we may ignore exclusive mode: the mode counts only while another
  // descriptor has the device. A pseudo-terminal keeps the mode after its last holder has gone (a
  // program that crashed never undid it).
  int exclusive = 0;
  if (::ioctl(fd.Get(), TIOCGEXCL, &exclusive) == 0 && exclusive != 0 &&
      (open_elsewhere || OpenHere(node.st_rdev, fd.Get(), proc))) {
    return LineOccupant{LineOccupant::How::kExclusive, 0, ""};
  }
  if (::flock(fd.Get(), LOCK_EX | LOCK_NB) < 0) {
    if (errno == EWOULDBLOCK) return FlockOccupant(node, proc);
    return std::nullopt;
  }
  held = std::move(fd);
  return std::nullopt;
}

// The gettys that keep a line open while they wait for a call and give it up to a program that has
// made its lock file. Any other program is never written to: it may be a terminal in use.
bool StepsBackForLockFiles(std::string_view program) {
  return program == "mgetty" || program == "vgetty" || program == "uugetty";
}

// The device `device_path` leads to, when it is a character device.
std::optional<std::pair<fs::path, struct stat>> CharacterDevice(const std::string& device_path) {
  std::error_code error;
  fs::path device = fs::canonical(device_path, error);
  struct stat node {};
  if (error || ::stat(device.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) return std::nullopt;
  return std::make_pair(std::move(device), node);
}

}  // namespace

std::optional<LineOccupant> HoldLineIfFree(const std::string& device_path, UniqueFd& held,
                                           const std::string& lock_folder,
                                           const std::string& proc) {
  held.Reset();
  const auto device = CharacterDevice(device_path);
  if (!device) return std::nullopt;
  const struct stat& node = device->second;

  // Every name counts: a program given a link locks the link's name.
  if (std::optional<LockFileHolding> lock = LockFileHolder(lock_folder, device_path)) {
    return LineOccupant{LineOccupant::How::kLockFile, lock->pid, std::move(lock->path)};
  }
  if (auto holder = OpenInAnotherProcess(node.st_rdev, proc)) return holder;

  // The device itself says whether it is in exclusive mode and whether a descriptor holds its
  // flock().
  return HoldDevice(device->first, node, proc, false, held);
}

std::optional<LineOccupant> HoldLineOnceLetGo(const std::string& device_path, UniqueFd& held,
                                              std::chrono::milliseconds patience,
                                              const std::string& lock_folder,
                                              const std::string& proc) {
  std::optional<LineOccupant> holder = HoldLineIfFree(device_path, held, lock_folder, proc);
  if (!holder || holder->how != LineOccupant::How::kOpenInProcess || patience.count() <= 0 ||
      !StepsBackForLockFiles(holder->what)) {
    return holder;
  }
  const auto device = CharacterDevice(device_path);
  if (!device) return holder;
  const struct stat& node = device->second;
  UniqueFd fd;
  if (auto other = HoldDevice(device->first, node, proc, true, fd)) {
    // Exclusive mode is the holder's, whose name is known.
    return other->how == LineOccupant::How::kExclusive ? holder : other;
  }
  if (!fd.IsOpen()) return holder;

  // A getty waits in select() for the modem to speak and only then looks for a lock file, so that
  // a program dialling out finds what the modem says still unread. "AT" changes nothing in a modem
  // on hook, and its answer is what the getty needs.
  constexpr std::string_view kWake = "AT\r";
  if (::write(fd.Get(), kWake.data(), kWake.size()) != static_cast<ssize_t>(kWake.size())) {
    return holder;
  }
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (std::optional<LineOccupant> still = OpenInAnotherProcess(node.st_rdev, proc)) {
    if (std::chrono::steady_clock::now() >= deadline) return still;
    ::poll(nullptr, 0, 10);
  }
  // The modem's answer to the wake-up belongs to no call.
  ::tcflush(fd.Get(), TCIFLUSH);
  held = std::move(fd);
  return std::nullopt;
}

std::optional<LineOccupant> OtherProgramOnLine(const std::string& device_path,
                                               const std::string& lock_folder,
                                               const std::string& proc) {
  // The hold goes again at once: closing the descriptor ends its flock().
  UniqueFd held;
  return HoldLineIfFree(device_path, held, lock_folder, proc);
}

std::string LineOccupantText(const LineOccupant& holder) {
  if (holder.how == LineOccupant::How::kLockFile) {
    return PortHeldByProgramText(holder.pid > 0 ? ProgramName(holder.pid) : "");
  }
  return PortHeldByProgramText(Utf8ToCp1252(holder.what));
}

}  // namespace pelmora
