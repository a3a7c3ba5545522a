#pragma once
// Reading and writing one value of an INI file, byte for byte as the Windows profile functions
// treat the file (names without regard to case, first occurrence wins, ';' comment lines, ...).

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmora {

// The value of `key` in `section`, or `fallback` when the file, section or key is absent. At most
// `buffer_size` - 1 bytes come back. Never fails.
std::string ReadProfileString(std::string_view section, std::string_view key,
                              std::string_view fallback, std::size_t buffer_size,
                              const std::string& path);

// Sets `key` in `section` to `value`, creating the file, section or key as needed. The file is
// replaced atomically. Returns false, with the file unchanged, when the write cannot be done.
bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                        const std::string& path);

}  // namespace pelmora
