#pragma once
// What the settings need to know about the running program and the files around it, asked of the
// system the program runs on.
//
// Contract: nothing here raises. A question the system cannot answer gets the cautious answer: no
// path, not writable, not there.

#include <string>
#include <string_view>

namespace pelmora {

// The characters that end a folder name in a path on this system.
#ifdef _WIN32
inline constexpr std::string_view kFolderSeparators = "/\\";
#else
inline constexpr std::string_view kFolderSeparators = "/";
#endif

// What a program's file name ends in on this system.
#ifdef _WIN32
inline constexpr std::string_view kProgramFileSuffix = ".exe";
#else
inline constexpr std::string_view kProgramFileSuffix = "";
#endif

// The name of the per-user settings folder inside the user's configuration folder.
#ifdef _WIN32
inline constexpr std::string_view kUserSettingsFolderName = "Pelmora";
#else
inline constexpr std::string_view kUserSettingsFolderName = "pelmora";
#endif

// The running program's own file, links resolved; "" when the system does not tell.
std::string RunningProgramPath();

// Whether this user, with the rights the program's writes have, may write `path` (a file, or a
// folder to make files in).
bool MayWriteAsUser(const std::string& path);

// Whether anything stands at `path`.
bool PathExists(const std::string& path);

// Makes each missing folder of `folder`, private to the user where the system has such a notion;
// folders already there stay as they are. Whatever fails is left for a later write to report.
void MakePrivateFolders(const std::string& folder);

}  // namespace pelmora
