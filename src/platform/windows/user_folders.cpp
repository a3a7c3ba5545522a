// The user's folders as Windows keeps them: the profile and the two application data folders,
// asked of the shell by their known-folder ids (their place is the user's or an administrator's
// choice, not a fixed path).
#include "platform/user_folders.h"

#include <shlobj.h>
#include <windows.h>

#include <cstdlib>

#include "platform/cp1252.h"

namespace pelmora {
namespace {

// The known folder `id` in the core's Windows-1252 (Windows keeps the name in UTF-16), or "" when
// the user has none.
std::string KnownFolder(const KNOWNFOLDERID& id) {
  PWSTR wide = nullptr;
  std::string path;
  if (::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &wide) == S_OK) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size > 1) {
      std::string utf8(static_cast<std::size_t>(size), '\0');
      ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), size, nullptr, nullptr);
      utf8.resize(static_cast<std::size_t>(size - 1));
      path = Utf8ToCp1252(utf8);
    }
  }
  ::CoTaskMemFree(wide);
  return path;
}

}  // namespace

std::string HomeFolder() {
  return KnownFolder(FOLDERID_Profile);
}

std::string ConfigHome() {
  return KnownFolder(FOLDERID_RoamingAppData);
}

std::vector<std::string> SystemConfigFolders() {
  return {};
}

std::string DataHome() {
  return KnownFolder(FOLDERID_LocalAppData);
}

}  // namespace pelmora
