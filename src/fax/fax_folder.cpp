/*
 * Builds the path for received pages and makes the folder. An empty string from DataHome() passes
 * through both path functions as the sign of no home folder, until MakeFaxFolder turns it into an
 * error.
 */
#include "fax/fax_folder.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/errors.h"
#include "platform/os_error.h"
#include "platform/user_folders.h"

namespace pelmora {
std::string DataFolder() {
  const std::string data_home = DataHome();
  if (data_home.empty()) return "";
  return (std::filesystem::path(data_home) / "pelmora").string();
}

std::string FaxFolder() {
  const std::string data = DataFolder();
  if (data.empty()) return "";
  return (std::filesystem::path(data) / "fax").string();
}

void MakeFaxFolder(const std::string& folder) {
  // A user without a home folder has no folder of their own for the pages.
  if (folder.empty()) throw InOutError(WindowsErrorCode(ENOENT, OsCallStage::kOpening));
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw InOutError(WindowsErrorCode(error.value(), OsCallStage::kOpening));
  // Set after creation, since create_directories leaves the mode to the umask; replacing the bits
  // also narrows a folder that was already there.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, error);
}

}  // namespace pelmora
