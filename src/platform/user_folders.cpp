/*
 * Works out base folders purely from the values passed in, reading neither the environment nor the
 * disk.
 */
#include "platform/user_folders.h"

#include <algorithm>
#include <filesystem>

namespace pelmora {

std::string BaseFolder(std::string_view xdg_variable, std::string_view home,
                       std::string_view fallback_under_home) {
  namespace fs = std::filesystem;
  if (!xdg_variable.empty() && fs::path(xdg_variable).is_absolute()) {
    return std::string(xdg_variable);
  }
  if (home.empty()) return "";
  // The fallback must be relative: joining an absolute path would discard `home`.
  return (fs::path(home) / fs::path(fallback_under_home)).string();
}

std::vector<std::string> ConfigDirs(std::string_view xdg_config_dirs) {
  std::vector<std::string> folders;
  while (true) {
    // Without a further colon, npos is cut to the length, which marks the last entry: "/a::b"
    // splits into "/a", "" and "b", and only "/a" is kept.
    const std::size_t end = std::min(xdg_config_dirs.find(':'), xdg_config_dirs.size());
    const std::string_view folder = xdg_config_dirs.substr(0, end);
    // A relative entry is not valid under the rules: it would depend on where the program starts.
    if (!folder.empty() && folder.front() == '/') folders.emplace_back(folder);
    if (end == xdg_config_dirs.size()) break;
    xdg_config_dirs.remove_prefix(end + 1);
  }
  if (folders.empty()) folders.emplace_back("/etc/xdg");
  return folders;
}

}  // namespace pelmora
