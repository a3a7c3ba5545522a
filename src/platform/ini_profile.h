#pragma once
// Reading and writing values of an INI file, byte for byte as the Windows profile functions treat
// the file (names without regard to case, first occurrence wins, ';' comment lines, ...).
//
// How it works: a pass reads the file once into memory. A lookup scans that text line by line up
// to the end of the first occurrence of its section and keeps only where its keys stand, never a
// record per line, so the cost is one scan and the memory the text itself. Keys a pass announces
// are found together in a single scan. A write edits the text in memory and replaces the file as
// a whole (a nameless temporary file, flushed, then renamed over it), so a crash leaves either the
// old or the new file, and nothing beside it.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// The value of `key` in `section`, or `fallback` when the file, section or key is absent. At most
// `buffer_size` - 1 bytes come back. Never fails.
std::string ReadProfileString(std::string_view section, std::string_view key,
                              std::string_view fallback, std::size_t buffer_size,
                              const std::string& path);

// Sets `key` in `section` to `value`, creating the file, section or key as needed. The file is
// replaced atomically; writing the value already stored leaves it untouched. Returns false, with
// the file unchanged, when the write cannot be done.
bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                        const std::string& path);

// The same two on a profile's text in memory. The value comes back whole (before any buffer cut),
// or nothing when the key is absent. A refused write leaves `text` as it was.
std::optional<std::string_view> FindProfileValue(std::string_view text, std::string_view section,
                                                 std::string_view key);
bool SetProfileValue(std::string& text, std::string_view section, std::string_view key,
                     std::string_view value);

// Where one section's keys stand in a profile's text. Offsets, so that an edit can move them.
struct ProfileKeySpots {
  struct Spot {
    // The key's first value line: just after its '=', its value without the blanks around it
    // (up to a NUL), and where the line end begins.
    bool has_value = false;
    std::size_t value_start = 0;
    std::size_t stored_begin = 0;
    std::size_t stored_end = 0;
    std::size_t content_end = 0;
    // The key's first line without '=': where it starts and where its line end begins.
    bool has_bare = false;
    std::size_t bare_start = 0;
    std::size_t bare_end = 0;
  };

  std::string section;            // as asked, without the spaces around it
  std::vector<std::string> keys;  // likewise
  std::vector<Spot> spots;        // one per key
  bool section_found = false;
  // Just after the section's last line that is not blank (its header when it has none): new keys
  // go there, in the order they are written.
  std::size_t anchor = 0;
  bool anchor_unended = false;  // that line is the file's last and has no line end
};

// A profile file worked on for one pass: read once, then looked up and written without reading
// it again. Each pass reads the file afresh, since another program may change it between passes.
class ProfilePass {
 public:
  explicit ProfilePass(std::string path) : path_(std::move(path)) {}

  // The keys of one section that the pass works through, all located by the first lookup's scan.
  void Expect(std::string_view section, std::span<const std::string_view> keys);

  std::string Read(std::string_view section, std::string_view key, std::string_view fallback,
                   std::size_t buffer_size);
  bool Write(std::string_view section, std::string_view key, std::string_view value);

 private:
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
};

}  // namespace pelmora
