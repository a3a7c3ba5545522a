// The profile functions handed to Windows itself. What the core promises beyond them (the refusal
// of line breaks, the file left untouched when the value already stands there) is kept here.
#include "platform/ini_profile.h"

#include <windows.h>
// windows.h names the profile functions of win.ini so; ours are these below.
#undef WriteProfileString

#include <string>

namespace pelmora {
namespace {

// Windows' functions take NUL-ended names: a NUL inside would cut the name short.
bool Storable(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Larger than any value the settings hold; a value this long is never taken as "the same".
constexpr DWORD kCompareBufferSize = 32768;

}  // namespace

std::string ReadProfileString(std::string_view section, std::string_view key,
                              std::string_view fallback, std::size_t buffer_size,
                              const std::string& path) {
  if (buffer_size == 0) return "";
  std::string buffer(buffer_size, '\0');
  const DWORD n = ::GetPrivateProfileStringA(std::string(section).c_str(), std::string(key).c_str(),
                                             std::string(fallback).c_str(), buffer.data(),
                                             static_cast<DWORD>(buffer_size), path.c_str());
  buffer.resize(n);
  return buffer;
}

bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                        const std::string& path) {
  if (!Storable(section) || !Storable(key) || !Storable(value)) return false;
  // The fallback holds a line break, which no stored value can.
  const std::string stored = ReadProfileString(section, key, "\n", kCompareBufferSize, path);
  if (stored != "\n" && stored.size() + 1 < kCompareBufferSize && stored == TrimBlanks(value)) {
    return true;
  }
  return ::WritePrivateProfileStringA(std::string(section).c_str(), std::string(key).c_str(),
                                      std::string(value).c_str(), path.c_str()) != 0;
}

// Windows reads the file on each call; a pass has nothing to hold.
void ProfilePass::Expect(std::string_view, std::span<const std::string_view>) {}

std::string ProfilePass::Read(std::string_view section, std::string_view key,
                              std::string_view fallback, std::size_t buffer_size) {
  return ReadProfileString(section, key, fallback, buffer_size, path_);
}

bool ProfilePass::Write(std::string_view section, std::string_view key, std::string_view value) {
  return WriteProfileString(section, key, value, path_);
}

}  // namespace pelmora
