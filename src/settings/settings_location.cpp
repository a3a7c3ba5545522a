#include "settings/settings_location.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/program_files.h"
#include "platform/user_folders.h"
#include "settings/settings.h"

namespace pelmora {
namespace {

namespace fs = std::filesystem;

// The same folder however it is spelled ("/usr/bin", "/usr/bin/", "/usr//bin").
bool SameFolder(const fs::path& a, const fs::path& b) {
  return (a / "").lexically_normal() == (b / "").lexically_normal();
}

// The folder the per-user file goes in, or empty when the user has none.
fs::path UserConfigFolder(const LocationFacts& facts) {
  return BaseFolder(facts.config_home, facts.home, ".config");
}

}  // namespace

SettingsLocation DecideSettingsLocation(const LocationFacts& facts) {
  SettingsLocation location;
  if (facts.chosen_path) {
    location.path = *facts.chosen_path;
    return location;
  }

  const fs::path folder = fs::path(facts.beside_path).parent_path();
  const bool installed = facts.installed_layout || SameFolder(folder, facts.install_bindir);
  // A save writes a new file beside the old one and renames it over, so the folder must be
  // writable; a file there that this user may not change is an administrator's, not the user's.
  const bool own_folder =
      !installed && facts.folder_writable && (!facts.beside_exists || facts.beside_writable);
  const fs::path config = UserConfigFolder(facts);
  // Without any home folder there is nowhere else to go.
  if (own_folder || config.empty()) {
    location.path = facts.beside_path;
    return location;
  }
  location.path = (config / kUserSettingsFolderName / "pelmora.ini").string();
  location.per_user = true;
  if (!facts.system_file.empty()) {
    location.starting_file = facts.system_file;
  } else if (facts.beside_exists) {
    location.starting_file = facts.beside_path;
  }
  return location;
}

LocationFacts GatherLocationFacts(const std::string& beside_path,
                                  std::optional<std::string> chosen_path,
                                  const std::string& install_bindir,
                                  const std::string& installed_marker) {
  const fs::path folder = fs::path(beside_path).parent_path();
  std::error_code ignored;
  LocationFacts facts;
  facts.chosen_path = std::move(chosen_path);
  facts.beside_path = beside_path;
  // The program's own path has its links resolved; so must the folder it is compared with
  // (/bin is a link to /usr/bin on most systems).
  facts.install_bindir = fs::weakly_canonical(install_bindir, ignored).string();
  facts.folder_writable = MayWriteAsUser(folder.string());
  facts.beside_exists = PathExists(beside_path);
  facts.beside_writable = facts.beside_exists && MayWriteAsUser(beside_path);
  facts.installed_layout =
      !installed_marker.empty() && PathExists((folder / installed_marker).string());
  for (const std::string& system_folder : SystemConfigFolders()) {
    const std::string file =
        (fs::path(system_folder) / kUserSettingsFolderName / "pelmora.ini").string();
    if (PathExists(file)) {
      facts.system_file = file;
      break;
    }
  }
  facts.config_home = ConfigHome();
  facts.home = HomeFolder();
  return facts;
}

SettingsLocation ThisProgramsSettingsLocation(std::optional<std::string> chosen_path) {
  return DecideSettingsLocation(GatherLocationFacts(
      ProgramIniPath(), std::move(chosen_path), PELMORA_INSTALL_BINDIR, PELMORA_INSTALLED_MARKER));
}

void PrepareSettingsFile(const SettingsLocation& location) {
  if (!location.per_user || location.starting_file.empty()) return;
  const fs::path path(location.path);
  if (PathExists(path.string())) return;
  MakePrivateFolders(path.parent_path().string());
  std::error_code ignored;
  // Never over a file that appeared meanwhile; an unreadable starting file leaves the defaults.
  if (fs::copy_file(location.starting_file, path, fs::copy_options::none, ignored)) {
    // The copy has the administrator's permissions, which may not let the user save.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add,
                    ignored);
  }
}

void MakeUserSettingsFolder(const std::string& settings_path) {
  const fs::path config = ConfigHome();
  if (config.empty()) return;
  const fs::path user_file = (config / kUserSettingsFolderName / "pelmora.ini").lexically_normal();
  if (fs::path(settings_path).lexically_normal() != user_file) return;
  MakePrivateFolders(user_file.parent_path().string());
}

std::string SettingsFileToRead(const SettingsLocation& location) {
  if (location.per_user && !location.starting_file.empty() && !PathExists(location.path)) {
    return location.starting_file;
  }
  return location.path;
}

}  // namespace pelmora
