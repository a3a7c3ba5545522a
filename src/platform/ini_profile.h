#pragma once
// The profile functions: reading and writing values of an INI file, byte for byte as the Windows
// profile functions treat the file. The text rules are the INI text model's (ini_text.h); the file
// is read whole and replaced whole (whole_file.h).
//
// How it works: a pass reads the file once into memory and looks up and edits that text. A write
// replaces the file as a whole, so a crash leaves either the old or the new file, and nothing
// beside it.
//
// What each returns in every case:
// - A read never fails: a missing or unreadable file, section or key gives the fallback (without
//   its trailing spaces). Either is cut to `buffer_size` - 1 bytes; a buffer of 0 gives "".
// - A write answers true when the value is stored, or already stands there byte for byte (with or
//   without the blanks around it; the file is then left untouched, even when it could not be
//   written). It answers false, with the file unchanged, when the names or value hold CR, LF or
//   NUL, when the file exists but cannot be read, or when it cannot be replaced (see
//   ReplaceWholeFile). Nothing here raises.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/ini_text.h"

namespace pelmora {

// The value of `key` in `section`, or `fallback` when the file, section or key is absent. At most
// `buffer_size` - 1 bytes come back.
std::string ReadProfileString(std::string_view section, std::string_view key,
                              std::string_view fallback, std::size_t buffer_size,
                              const std::string& path);

// Sets `key` in `section` to `value`, creating the file, section or key as needed.
bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                        const std::string& path);

// On Windows these are Windows' own profile functions (GetPrivateProfileStringA and
// WritePrivateProfileStringA), with the refusals and the untouched file above kept on top of them.

// A profile file worked on for one pass: read once, then looked up and written without reading
// it again. Each pass reads the file afresh, since another program may change it between passes.
class ProfilePass {
 public:
  explicit ProfilePass(std::string path) : path_(std::move(path)) {}

  // The keys of one section that the pass works through, all located by the first lookup's scan.
  void Expect(std::string_view section, std::span<const std::string_view> keys);

  // As ReadProfileString and WriteProfileString, on the text the pass holds.
  std::string Read(std::string_view section, std::string_view key, std::string_view fallback,
                   std::size_t buffer_size);
  bool Write(std::string_view section, std::string_view key, std::string_view value);

 private:
#ifdef _WIN32
  std::string path_;
#else
  enum class Loaded { kNotYet, kFile, kNoFile, kUnreadable };

  void Load();
  // The spots of the announced keys when they hold (section, key), else one located for it alone.
  ProfileKeySpots& SpotsFor(std::string_view section, std::string_view key, std::size_t& index);

  std::string path_;
  std::string text_;
  Loaded loaded_ = Loaded::kNotYet;
  std::optional<ProfileKeySpots> expected_;
  bool expected_located_ = false;
  ProfileKeySpots single_;
#endif
};

}  // namespace pelmora
