#include "platform/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace pelmora {
namespace {

std::string_view Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

std::string HomeFolder() {
  if (const std::string_view home = Variable("HOME"); !home.empty()) return std::string(home);
  // The effective user, not the real one: where the two differ, the files made in this folder
  // belong to the effective user, and a home of the real user's would get files it cannot
  // change. No fallback to "/": the root of the file system is nobody's home folder.
  if (const passwd* account = ::getpwuid(::geteuid());
      account != nullptr && account->pw_dir != nullptr) {
    return account->pw_dir;
  }
  return "";
}

std::string ConfigHome() {
  return BaseFolder(Variable("XDG_CONFIG_HOME"), HomeFolder(), ".config");
}

std::vector<std::string> SystemConfigFolders() {
  return ConfigDirs(Variable("XDG_CONFIG_DIRS"));
}

std::string DataHome() {
  return BaseFolder(Variable("XDG_DATA_HOME"), HomeFolder(), ".local/share");
}

}  // namespace pelmora
