#include "platform/program_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

namespace pelmora {

std::string RunningProgramPath() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return "";
  std::string_view executable(buffer, static_cast<std::size_t>(n));
  // A program replaced on disk while it runs (a rebuild, an upgrade) still belongs beside its file.
  constexpr std::string_view kDeleted = " (deleted)";
  if (executable.ends_with(kDeleted)) executable.remove_suffix(kDeleted.size());
  return std::string(executable);
}

// As the effective user, the one whose rights the program's writes have.
bool MayWriteAsUser(const std::string& path) {
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

bool PathExists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

void MakePrivateFolders(const std::string& folder) {
  std::filesystem::path partial;
  for (const std::filesystem::path& part : std::filesystem::path(folder)) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) == 0) ::chmod(partial.c_str(), 0700);  // whatever umask
  }
}

}  // namespace pelmora
