// The modem line's UUCP lock files, as serial programs on Linux share them.
#include "platform/line_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cp1252.h"
#include "platform/unique_fd.h"

namespace pelmora {
namespace {

// What a lock file says about its owner.
struct LockOwner {
  enum class State {
    kNone,        // no lock file
    kUnreadable,  // there, but empty or unreadable: perhaps still being written by its program
    kProcess,     // names process `pid`; 0 when it holds something else
  };
  State state = State::kNone;
  pid_t pid = 0;
};

// Lock files hold a line of a few words at most; what lies further on is not read.
constexpr std::size_t kLockFileLooked = 64;

LockOwner ReadLockOwner(const std::string& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.IsOpen()) {
    // No lock file there, or no lock folder; one we may not read is someone's all the same.
    const bool none = errno == ENOENT || errno == ENOTDIR;
    return {none ? LockOwner::State::kNone : LockOwner::State::kUnreadable};
  }
  // One byte past what is looked at tells a lock file that goes on from one that ends there.
  char bytes[kLockFileLooked + 1];
  ssize_t n;
  do {
    n = ::read(fd.Get(), bytes, sizeof bytes);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return {LockOwner::State::kUnreadable};
  const auto size = static_cast<std::size_t>(n);
  const bool whole = size <= kLockFileLooked;
  // Anything but a process number there names no process: left by a program gone wrong, and stale.
  const std::optional<pid_t> pid =
      LockFileProcess(std::string_view(bytes, whole ? size : kLockFileLooked), whole);
  return {LockOwner::State::kProcess, pid.value_or(0)};
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Alive(pid_t pid) {
  // A process of another user answers EPERM: it is there all the same.
  return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// Writes `text` whole to a new file `path`; false, with nothing left behind, when that fails.
bool WriteNewFile(const std::string& path, std::string_view text) {
  const auto create = [&path] {
    return UniqueFd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  };
  UniqueFd fd = create();
  if (!fd.IsOpen() && errno == EEXIST) {
    // Left by an earlier run under this process's number: the name is ours.
    ::unlink(path.c_str());
    fd = create();
  }
  if (!fd.IsOpen()) return false;
  // Readable by every program that checks the line, whatever the umask.
  ::fchmod(fd.Get(), 0644);
  bool whole = true;
  while (!text.empty()) {
    const ssize_t n = ::write(fd.Get(), text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      whole = false;
      break;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  if (fd.Close() != 0) whole = false;
  if (!whole) ::unlink(path.c_str());
  return whole;
}

// The refusal for a lock file held by a living process of another program, or empty when there is
// none, or it is stale and may be taken over. One with this process's number is stale: a lease of
// ours is known without it.
std::optional<pid_t> HolderOf(const LockOwner& owner) {
  switch (owner.state) {
    case LockOwner::State::kNone:
      return std::nullopt;
    case LockOwner::State::kUnreadable:
      return 0;
    case LockOwner::State::kProcess:
      break;
  }
  if (owner.pid == ::getpid() || !Alive(owner.pid)) return std::nullopt;
  return owner.pid;
}

std::string HeldBy(const LockOwner& owner) {
  const std::optional<pid_t> holder = HolderOf(owner);
  if (!holder) return "";
  return PortHeldByProgramText(*holder > 0 ? ProgramName(*holder) : "");
}

// What locking one name of the line gave: whether the lock file `path` is now ours, or the
// refusal when a living program holds it.
struct NameLock {
  bool locked = false;
  std::string refusal;
};

NameLock LockName(const std::string& lock_folder, const std::string& path) {
  NameLock lock;
  // Written whole under a name of our own, then linked in: link() fails when the lock is there,
  // so of two programs that try at once, one gets it.
  const long pid = static_cast<long>(::getpid());
  char text[16];
  std::snprintf(text, sizeof text, "%10ld\n", pid);
  const std::string temporary = lock_folder + "/LTMP." + std::to_string(pid);
  if (!WriteNewFile(temporary, text)) {
    // No lock of our own can be made here; a living one of another program still counts.
    lock.refusal = HeldBy(ReadLockOwner(path));
    return lock;
  }
  int link_error = 0;
  // A stale lock is removed and the link tried again; a few rounds settle a race with another
  // program doing the same.
  for (int round = 0; round < 4; ++round) {
    if (::link(temporary.c_str(), path.c_str()) == 0) {
      lock.locked = true;
      break;
    }
    link_error = errno;
    if (link_error != EEXIST) break;
    const LockOwner owner = ReadLockOwner(path);
    lock.refusal = HeldBy(owner);
    if (!lock.refusal.empty()) break;
    // Gone meanwhile: whatever is there now was not judged, so it is left alone.
    if (owner.state != LockOwner::State::kNone) ::unlink(path.c_str());
  }
  ::unlink(temporary.c_str());
  // A lock came back in every round: someone keeps the line. A folder that takes files but no
  // links is as good as one that takes none.
  if (!lock.locked && lock.refusal.empty() && link_error == EEXIST) {
    lock.refusal = std::string(kPortHeldByOtherProgram);
  }
  return lock;
}

}  // namespace

std::optional<pid_t> LockFileProcess(std::string_view bytes, bool whole) {
  // Linux gives no process a number above 2^22 (PID_MAX_LIMIT).
  constexpr std::int32_t kHighestProcess = 1 << 22;
  const auto process = [](std::int64_t number) -> std::optional<pid_t> {
    if (number <= 0 || number > kHighestProcess) return std::nullopt;
    return static_cast<pid_t>(number);
  };
  // The older binary form: its top byte is 0, since process numbers stay far below 2^24, where a
  // text ends in a newline.
  if (bytes.size() == sizeof(std::int32_t) && bytes.back() == '\0') {
    std::int32_t number = 0;
    std::memcpy(&number, bytes.data(), sizeof number);
    return process(number);
  }
  const std::size_t start = bytes.find_first_not_of(' ');
  if (start == std::string_view::npos || bytes[start] < '0' || bytes[start] > '9') {
    return std::nullopt;
  }
  const char* const first = bytes.data() + start;
  const char* const last = bytes.data() + bytes.size();
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(first, last, number);
  if (error != std::errc()) return std::nullopt;
  if (end == last ? !whole : *end != '\n' && *end != ' ') return std::nullopt;
  return process(number);
}

std::string ProgramName(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/comm";
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.IsOpen()) return "";
  char bytes[64];
  const ssize_t n = ::read(fd.Get(), bytes, sizeof bytes);
  if (n <= 0) return "";
  std::string name(bytes, static_cast<std::size_t>(n));
  while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.pop_back();
  return Utf8ToCp1252(name);
}

std::optional<LockFileHolding> LockFileHolder(const std::string& lock_folder,
                                              const std::string& device) {
  for (const std::string& name : LockFileNames(device)) {
    std::string path = lock_folder + "/" + name;
    if (const std::optional<pid_t> pid = HolderOf(ReadLockOwner(path))) {
      return LockFileHolding{*pid, std::move(path)};
    }
  }
  return std::nullopt;
}

std::string LockFileName(const std::string& device) {
  std::string name = BaseName(device);
  // Only a last part that is a link (such as /dev/serial/by-id/...) names another node; links
  // further up change the folder, not the name. Following them all costs a call dearly.
  struct stat node {};
  const bool plain_name = !name.empty() && name != "." && name != ".." &&
                          ::lstat(device.c_str(), &node) == 0 && !S_ISLNK(node.st_mode);
  if (!plain_name) {
    if (char* resolved = ::realpath(device.c_str(), nullptr)) {
      name = BaseName(resolved);
      std::free(resolved);
    }
  }
  return "LCK.." + name;
}

std::vector<std::string> LockFileNames(const std::string& device) {
  std::vector<std::string> names;
  // A chain of links is followed one step at a time, each link's own name locked too; a loop or a
  // very long chain ends at the node's name as realpath() finds it.
  std::string path = device;
  for (int step = 0; step < 8; ++step) {
    struct stat node {};
    if (::lstat(path.c_str(), &node) != 0 || !S_ISLNK(node.st_mode)) break;
    const std::string name = BaseName(path);
    if (name.empty() || name == "." || name == "..") break;
    names.push_back("LCK.." + name);
    std::string target(static_cast<std::size_t>(node.st_size > 0 ? node.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) break;
    target.resize(static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    path = target.front() == '/' || slash == std::string::npos ? target
                                                               : path.substr(0, slash + 1) + target;
  }
  std::string own = LockFileName(device);
  if (std::find(names.begin(), names.end(), own) == names.end()) names.push_back(std::move(own));
  return names;
}

bool LockFolderWritable(const std::string& folder) {
  struct stat node {};
  return ::stat(folder.c_str(), &node) == 0 && S_ISDIR(node.st_mode) &&
         ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

LineLock LockLine(const std::string& lock_folder, const std::string& device) {
  LineLock lock;
  struct stat node {};
  if (device.empty() || ::stat(device.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) return lock;
  for (const std::string& name : LockFileNames(device)) {
    std::string path = lock_folder + "/" + name;
    const NameLock made = LockName(lock_folder, path);
    if (!made.refusal.empty()) {
      // All names or none: a line locked under one name only is still open to another program.
      UnlockLine(lock.paths);
      lock.paths.clear();
      lock.refusal = made.refusal;
      return lock;
    }
    if (made.locked) lock.paths.push_back(std::move(path));
  }
  return lock;
}

void UnlockLine(const std::vector<std::string>& paths) noexcept {
  for (const std::string& path : paths) {
    // Only our own lock goes: one that names another process is not ours to remove.
    const LockOwner owner = ReadLockOwner(path);
    if (owner.state == LockOwner::State::kProcess && owner.pid == ::getpid()) {
      ::unlink(path.c_str());
    }
  }
}

}  // namespace pelmora
