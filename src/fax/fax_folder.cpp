#include "fax/fax_folder.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/errors.h"
#include "platform/os_error.h"

namespace pelmora {
namespace {

std::string HomeFolder() {
  if (const char* home = ::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir) {
    return entry->pw_dir;
  }
  return "/";
}

}  // namespace

std::string DataFolder() {
  // The base directory rules ask for an absolute path; a relative one is ignored.
  const char* data_home = ::getenv("XDG_DATA_HOME");
  const std::filesystem::path base = data_home != nullptr && data_home[0] == '/'
                                         ? std::filesystem::path(data_home)
                                         : std::filesystem::path(HomeFolder()) / ".local/share";
  return (base / "pelmora").string();
}

std::string FaxFolder() {
  return (std::filesystem::path(DataFolder()) / "fax").string();
}

void MakeFaxFolder(const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw InOutError(WindowsErrorCode(error.value(), OsCallStage::kOpening));
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, error);
}

}  // namespace pelmora
