#include "platform/whole_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>

#include "platform/unique_fd.h"

namespace pelmora {

namespace {

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file that is a symbolic link stays one: the write goes to the file it points to.
std::string ResolveTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

// Temporary files are "<file name>.tmp-<process>-<count>" beside the file. Their writer holds an
// flock() on each from before it has a name until it is renamed or removed, so a lock that can be
// taken means the writer is gone: the lock dies with its process, whatever became of the process
// number, and in any PID namespace.
constexpr std::string_view kTempMark = ".tmp-";

std::string NewTempPath(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  return target + std::string(kTempMark) + std::to_string(::getpid()) + "-" +
         std::to_string(counter++);
}

bool IsTempOf(std::string_view entry, std::string_view name) {
  if (!entry.starts_with(name) || !entry.substr(name.size()).starts_with(kTempMark)) return false;
  const std::string_view rest = entry.substr(name.size() + kTempMark.size());
  return !rest.empty() && rest.find_first_not_of("0123456789-") == std::string_view::npos;
}

bool NamesThisFile(int fd, const std::string& path) {
  struct stat by_fd {
  }, by_name{};
  return ::fstat(fd, &by_fd) == 0 && ::lstat(path.c_str(), &by_name) == 0 &&
         by_fd.st_dev == by_name.st_dev && by_fd.st_ino == by_name.st_ino;
}

// Removes the temporary files of writers that died (killed, or the power gone) between naming
// their file and renaming it over the settings file.
void RemoveLeftovers(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsTempOf(entry->d_name, name)) continue;
    const std::string path = folder + "/" + entry->d_name;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.IsOpen())
      fd.Reset(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.IsOpen()) continue;
    struct stat st {};
    if (::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0 && NamesThisFile(fd.Get(), path)) {
      ::unlink(path.c_str());
    }
  }
  ::closedir(dir);
}

// A named temporary file, for file systems without nameless ones. Locked before use; should a
// cleaner have taken it for a dead writer's in the moment before the lock, it is gone, and another
// name is tried.
UniqueFd CreateNamedTemp(const std::string& target, std::string& temp_path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_path = NewTempPath(target);
    // 0666 lets the umask decide the mode of a new file, as for any file the program creates.
    UniqueFd fd(::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.IsOpen()) {
      if (errno == EEXIST) continue;
      break;
    }
    if (::flock(fd.Get(), LOCK_EX) == 0 && NamesThisFile(fd.Get(), temp_path)) return fd;
  }
  temp_path.clear();
  return UniqueFd();
}

// Gives the nameless file `fd` a temporary name beside `target`.
bool NameTemp(int fd, const std::string& target, std::string& temp_path) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_path = NewTempPath(target);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp_path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return true;
    }
    if (errno != EEXIST) break;
  }
  temp_path.clear();
  return false;
}

bool FillTemp(int fd, std::initializer_list<std::string_view> pieces, const struct stat* old_stat) {
  if (old_stat != nullptr) {
    if (::fchmod(fd, old_stat->st_mode & 07777) != 0) return false;
    if (::fchown(fd, old_stat->st_uid, old_stat->st_gid) != 0) {
      // Only possible with the rights to do it; the file then simply stays ours.
    }
  }
  for (std::string_view piece : pieces) {
    if (!WriteAll(fd, piece)) return false;
  }
  return ::fsync(fd) == 0;
}

// Replaces `target`, a path that is not a link. The new file is written without a name where the
// file system allows, so a crash while it is written leaves nothing; it is named only for the
// instant before the rename, since Linux cannot rename a nameless file over another.
bool ReplaceFile(const std::string& target, std::initializer_list<std::string_view> pieces) {
  struct stat old_stat {};
  const bool exists = ::stat(target.c_str(), &old_stat) == 0;
  if (!exists && errno != ENOENT) return false;
  if (exists) {
    // A file without any write permission is read-only for us too, even where the rights would
    // allow replacing it.
    if ((old_stat.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    if (::access(target.c_str(), W_OK) != 0) return false;
  }
  const std::string folder = FolderOf(target);
  RemoveLeftovers(folder, NameOf(target));

  std::string temp_path;
  UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  bool ok = false;
  if (fd.IsOpen()) {
    // Taken before the file has a name, so no cleaner ever sees it unlocked. A failure to fill it
    // (a full disk, say) is final: writing it all again under a name would fail the same way.
    if (::flock(fd.Get(), LOCK_EX) != 0 ||
        !FillTemp(fd.Get(), pieces, exists ? &old_stat : nullptr)) {
      return false;
    }
    ok = NameTemp(fd.Get(), target, temp_path);
    // Without /proc the nameless file cannot be named; the named way still works.
    if (!ok) fd.Reset();
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return false;  // the folder refuses new files (read-only, missing, full)
  }
  if (!fd.IsOpen()) {
    fd = CreateNamedTemp(target, temp_path);
    if (!fd.IsOpen()) return false;
    ok = FillTemp(fd.Get(), pieces, exists ? &old_stat : nullptr);
  }
  ok = ok && ::rename(temp_path.c_str(), target.c_str()) == 0;
  if (!ok && !temp_path.empty()) ::unlink(temp_path.c_str());
  fd.Reset();  // releases the lock only once the name is gone
  if (!ok) return false;

  // Makes the rename itself durable; the new contents are already safe either way.
  const UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder_fd.IsOpen()) ::fsync(folder_fd.Get());
  return true;
}

}  // namespace

FileRead ReadWholeFile(const std::string& path, std::string& text) {
  text.clear();
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.IsOpen()) return errno == ENOENT ? FileRead::kMissing : FileRead::kFailed;
  struct stat st {};
  // A plain file is read to the size it has now, with no further read to find its end.
  const bool sized = ::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode);
  if (sized) text.resize(static_cast<std::size_t>(st.st_size));
  std::size_t filled = 0;
  while (!sized || filled < text.size()) {
    if (filled == text.size()) text.resize(filled + 65536);  // a size not told beforehand
    const ssize_t n = ::read(fd.Get(), text.data() + filled, text.size() - filled);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      text.clear();
      return FileRead::kFailed;
    }
    filled += static_cast<std::size_t>(n);
  }
  text.resize(filled);
  return FileRead::kOk;
}

bool ReplaceWholeFile(const std::string& path, std::initializer_list<std::string_view> pieces) {
  return ReplaceFile(ResolveTarget(path), pieces);
}

}  // namespace pelmora
