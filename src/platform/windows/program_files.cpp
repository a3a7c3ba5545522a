#include "platform/program_files.h"

#include <windows.h>

#include <string>

namespace pelmora {

std::string RunningProgramPath() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return "";
    // A full buffer may hold a cut-off path: try again with more room.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    if (path.size() >= 32768) return "";  // longer than any path Windows allows
    path.resize(path.size() * 2);
  }
}

// Windows answers the question of rights only by trying: a folder is writable when a file can be
// made in it, a file when it opens for writing. Nothing is changed on the way.
bool MayWriteAsUser(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    char name[MAX_PATH];
    if (::GetTempFileNameA(path.c_str(), "pel", 0, name) == 0) return false;
    ::DeleteFileA(name);
    return true;
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return false;
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(file);
  return true;
}

bool PathExists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The folders inherit the permissions of the user's profile, which are already the user's own.
void MakePrivateFolders(const std::string& folder) {
  for (std::size_t end = folder.find_first_of(kFolderSeparators, 1);; ++end) {
    end = folder.find_first_of(kFolderSeparators, end);
    ::CreateDirectoryA(folder.substr(0, end).c_str(), nullptr);
    if (end == std::string::npos) return;
  }
}

}  // namespace pelmora
