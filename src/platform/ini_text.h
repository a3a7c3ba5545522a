#pragma once
// The INI text model: finding and changing values in a profile's text held in memory, byte for
// byte as the Windows profile functions treat the file. No file and no system call here; the
// profile functions (ini_profile.h) bring the file, and the fuzz targets drive this alone.
//
// The rules, for every function below:
// - Lines end at CR LF, LF or a lone CR; a UTF-8 byte-order mark at the start is skipped and kept.
// - Section and key names are compared without regard to the case of A to Z. Names passed in lose
//   their spaces at both ends (a tab there is part of the name); names in the text lose their
//   blanks and tabs.
// - Only the first occurrence of a section counts, and in it the first line of a key with '='.
//   Lines before the first section, and lines starting with ';', belong to no key.
// - A value is what follows the line's first '=', up to a NUL, without the blanks and tabs around
//   it and without one pair of matching quotes (" or ') around the whole.
// - Nothing here raises or fails on any text: a lookup answers "absent", and a write is refused
//   only for names or a value holding CR, LF or NUL (see StorableInProfile).
//
// How it works: a lookup scans the text line by line up to the end of the first occurrence of its
// section and keeps only where its keys stand (ProfileKeySpots), never a record per line, so the
// cost is one scan and the memory the text itself. Keys announced together are found in one scan.
// A write is planned as one edit of the text (ProfileEdit), so that a caller can write the file
// from the old text and the edit before it changes its own copy.

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// The value of `key` in `section` of `text`, whole (no buffer cut), or nothing when the section
// or the key is absent.
std::optional<std::string_view> FindProfileValue(std::string_view text, std::string_view section,
                                                 std::string_view key);

// Stores `value` under `key` in `section` of `text`, adding the key (after the section's last
// line that is not blank) or the section (at the end) as needed; writing the value already stored
// changes nothing. Answers false, with `text` as it was, when the write cannot be stored.
bool SetProfileValue(std::string& text, std::string_view section, std::string_view key,
                     std::string_view value);

// ---------------------------------------------------------------------------------------------
// The pieces the two above are made of, for a caller that keeps the text across several lookups
// and writes (a pass over a file).

// A name as passed in by a caller: without the spaces at its ends.
std::string_view TrimNameSpaces(std::string_view name);

// Whether names and value can be stored as one line: false when any holds CR, LF or NUL (a line
// break would start a line of its own, a NUL would cut the line short when read).
bool StorableInProfile(std::initializer_list<std::string_view> parts);

// Whether a key written under these (trimmed) names is found again under them. Names the text
// cannot hold as they are (a key with '=', one starting with ';' or '[', a section with ']', a
// tab at either end) are still written as given, but read back as something else.
bool NamesReadBack(std::string_view section, std::string_view key);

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

// Fills the spots of `spots.section` and `spots.keys` in one scan of `text`.
void LocateKeys(std::string_view text, ProfileKeySpots& spots);

// The value of the key `index` of located `spots`, or nothing when it has none.
std::optional<std::string_view> StoredValue(std::string_view text, const ProfileKeySpots& spots,
                                            std::size_t index);

// One write as a change of the text: `length` bytes at `at` become `insert`.
struct ProfileEdit {
  std::size_t at = 0;
  std::size_t length = 0;
  std::string insert;
  std::size_t value_start = 0;  // where the written value begins in the new text
};

// The change that stores `value` under the key `index` of located `spots`, which `section` and
// `key` name as the caller spelled them (trimmed); nothing when that value is already stored.
// The names and value must be storable.
std::optional<ProfileEdit> PlanWrite(std::string_view text, const ProfileKeySpots& spots,
                                     std::size_t index, std::string_view section,
                                     std::string_view key, std::string_view value);

// Carries out `edit`, planned by PlanWrite for the same key and value, on `text` and moves
// `spots` with it, so that they stay located without another scan.
void ApplyWrite(std::string& text, ProfileKeySpots& spots, std::size_t index,
                const ProfileEdit& edit, std::string_view value);

}  // namespace pelmora
