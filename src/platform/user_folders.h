#pragma once
// The user's own folders: the home folder and the two base folders (configuration, data) of the
// XDG base directory rules, by one rule for every part of the program.
//
// Contract: each answers a folder's path, or "" when the user has no such folder known (no HOME
// and no home folder in the account database). An empty answer is "none", never "here": a caller
// decides what to do without one. The folder may not exist. Nothing here raises.

#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// $HOME when set and not empty; else the home folder that the account database gives the
// effective user, the account whose rights every file the program makes carries; else "".
// On Windows the user's profile folder.
std::string HomeFolder();

// The base folder that `xdg_variable` (the value of XDG_CONFIG_HOME or XDG_DATA_HOME, empty when
// unset) sets when it is an absolute path; otherwise `fallback_under_home` inside `home`; ""
// when `home` is empty too. A relative setting is not valid under the rules and is passed over.
std::string BaseFolder(std::string_view xdg_variable, std::string_view home,
                       std::string_view fallback_under_home);

// $XDG_CONFIG_HOME, or ~/.config, by BaseFolder's rule. On Windows the roaming application data
// folder (%APPDATA%), where Windows programs keep their settings.
std::string ConfigHome();

// $XDG_DATA_HOME, or ~/.local/share, by BaseFolder's rule. On Windows the local application data
// folder (%LOCALAPPDATA%): received pages are large and belong to this machine.
std::string DataHome();

// The folders an administrator's configuration for every user lives in, the most important first:
// the absolute folders that `xdg_config_dirs` (the value of XDG_CONFIG_DIRS, colon-separated)
// names, or /etc/xdg when it names none.
std::vector<std::string> ConfigDirs(std::string_view xdg_config_dirs);

// ConfigDirs of $XDG_CONFIG_DIRS. None on Windows, where an administrator's settings file stands
// beside the program.
std::vector<std::string> SystemConfigFolders();

}  // namespace pelmora
