// A DLL beside the running program, by its full path: the folder the installer put it in, and no
// other a user or a download could have put a DLL of the same name in.
#include "platform/shared_library.h"

#include <windows.h>

#include <string>
#include <system_error>

#include "platform/cp1252.h"
#include "platform/locale_text.h"

namespace pelmora {
namespace {

// The running program's folder with its separator at the end; empty when Windows does not tell.
std::wstring ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return L"";
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    if (path.size() >= 32768) return L"";  // longer than any path Windows allows
    path.resize(path.size() * 2);
  }
  const std::size_t end = path.find_last_of(L"\\/");
  return end == std::wstring::npos ? L"" : path.substr(0, end + 1);
}

// Windows words its errors in the system's code page.
std::string SystemWords(DWORD error) {
  return Cp1252ToUtf8(LocaleTextToCp1252(std::system_category().message(static_cast<int>(error)),
                                         EnvironmentCodeset()));
}

}  // namespace

std::optional<SharedLibrary> SharedLibrary::Load(const std::string& file, std::string* why) {
  std::wstring path = ProgramFolder();
  if (path.empty()) {
    *why = "programmets mapp är okänd";
    return std::nullopt;
  }
  // The file names we load are ASCII.
  path.append(file.begin(), file.end());
  // The DLLs it imports (OpenSSL's, for libpq) are looked for in its own folder first.
  HMODULE handle = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (handle == nullptr) {
    *why = SystemWords(::GetLastError());
    return std::nullopt;
  }
  return SharedLibrary(handle);
}

void* SharedLibrary::Symbol(const char* name) const {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace pelmora
