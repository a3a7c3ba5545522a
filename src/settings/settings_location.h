#pragma once
// Where the settings file lives. A program in a folder of its own (the build folder, a folder the
// user unpacked it into) keeps the file beside itself; an installed program keeps one per user in
// the user's configuration folder, starting from an administrator's file for every user: on Linux
// pelmora/pelmora.ini in the system's configuration folders ($XDG_CONFIG_DIRS, /etc/xdg), else
// (on Windows, or a read-only folder of its own) one beside the program.

#include <optional>
#include <string>

namespace pelmora {

// What the decision looks at. `GatherLocationFacts` finds them on the running system.
struct LocationFacts {
  std::optional<std::string> chosen_path;  // --settings FILE
  std::string beside_path;       // the file beside the program (IniPathFor its path), absolute
  std::string install_bindir;    // the installation's program folder set at build time
  bool folder_writable = false;  // this user may create files in the program's folder
  bool beside_exists = false;    // a settings file stands beside the program
  bool beside_writable = false;  // ... and this user may write it
  // The installation's other files stand where they belong relative to the program's folder: an
  // installation, also one made to another prefix than the build was set up for.
  bool installed_layout = false;
  // The administrator's file for every user in the first system configuration folder that has
  // one (SystemConfigFolders); empty when none has.
  std::string system_file;
  std::string config_home;  // $XDG_CONFIG_HOME
  std::string home;         // $HOME, or the account's home folder
};

struct SettingsLocation {
  std::string path;  // the file every settings pass reads and writes
  // In the user's configuration folder, which is made (mode 0700) before the first write.
  bool per_user = false;
  // An administrator's file (`system_file`, or else the one beside the program), copied to `path`
  // while that file does not exist yet; empty when there is none.
  std::string starting_file;
};

SettingsLocation DecideSettingsLocation(const LocationFacts& facts);

// The facts for the program whose beside file is `beside_path`, from its folder, the environment
// and the account. `installed_marker` is the path, relative to the installation's program folder,
// of a file every installation puts in place.
LocationFacts GatherLocationFacts(const std::string& beside_path,
                                  std::optional<std::string> chosen_path,
                                  const std::string& install_bindir,
                                  const std::string& installed_marker);

// The decision for the running program, with the installation folders this build was set up for.
SettingsLocation ThisProgramsSettingsLocation(std::optional<std::string> chosen_path);

// Gets a per-user file ready before the program reads it: copies the administrator's starting
// file, into a folder made for it (0700), when the user has no file yet. Never fails: what could
// not be done shows later as the settings write's own error.
void PrepareSettingsFile(const SettingsLocation& location);

// Called before a write pass: when `settings_path` is this user's per-user file, makes its missing
// folders (0700), so the folder comes with the first save rather than with every start. Never
// fails, like PrepareSettingsFile.
void MakeUserSettingsFolder(const std::string& settings_path);

// The file to read without preparing anything: the user's file, or while there is none, the
// administrator's file that would become it.
std::string SettingsFileToRead(const SettingsLocation& location);

}  // namespace pelmora
