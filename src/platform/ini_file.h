#pragma once
// An INI file object on one path for one pass: the six typed reads and writes the settings passes
// use. The file is read once, when first needed, and parsed once for the keys the pass announces.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/ini_profile.h"

namespace pelmora {

class IniFile {
 public:
  explicit IniFile(std::string path) : path_(path), pass_(std::move(path)) {}
  // `keys` of `section` are the ones the pass works through: one scan of the file finds them all.
  IniFile(std::string path, std::string_view section, std::span<const std::string_view> keys)
      : IniFile(std::move(path)) {
    pass_.Expect(section, keys);
  }

  // Through a buffer of 2048 bytes: at most 2047 come back.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;
  // Lenient: a value the whole-number rule refuses gives `fallback`.
  std::int32_t ReadInteger(std::string_view section, std::string_view key,
                           std::int32_t fallback) const;
  // An integer read with default 0 (or 1 for a true fallback); non-zero means yes.
  bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;

  // Each raises IniWriteError "Unable to write to <path>" when the write cannot be done. Writing
  // the value already stored leaves the file untouched and succeeds.
  void WriteString(std::string_view section, std::string_view key, std::string_view value) const;
  void WriteInteger(std::string_view section, std::string_view key, std::int32_t value) const;
  void WriteBool(std::string_view section, std::string_view key, bool value) const;

 private:
  std::string path_;
  // The file as this pass has it; reads and writes through a const object still move it on.
  mutable ProfilePass pass_;
};

}  // namespace pelmora
