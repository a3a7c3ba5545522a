#pragma once
// An INI file object on one path: the six typed reads and writes the settings passes use.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace pelmora {

class IniFile {
 public:
  explicit IniFile(std::string path) : path_(std::move(path)) {}

  // Through a buffer of 2048 bytes: at most 2047 come back.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;
  // Lenient: a value the whole-number rule refuses gives `fallback`.
  std::int32_t ReadInteger(std::string_view section, std::string_view key,
                           std::int32_t fallback) const;
  // An integer read with default 0 (or 1 for a true fallback); non-zero means yes.
  bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;

  // Each raises IniWriteError "Unable to write to <path>" when the write cannot be done.
  void WriteString(std::string_view section, std::string_view key, std::string_view value) const;
  void WriteInteger(std::string_view section, std::string_view key, std::int32_t value) const;
  void WriteBool(std::string_view section, std::string_view key, bool value) const;

 private:
  std::string path_;
};

}  // namespace pelmora
