/*
 * Finds and changes values in INI text held in memory, without touching files. One scan turns a
 * section and a list of keys into byte offsets, and reads slice the text at those offsets. A write
 * is first planned as a single replacement and then applied, which also shifts the offsets so that
 * further reads and writes need no new scan. Offsets therefore hold only for the exact text they
 * were located in, and any other change to it calls for a fresh scan.
 */
#include "platform/ini_text.h"

#include <cstring>

#include "platform/ascii.h"

namespace pelmora {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// Lines added here end in CR LF, even in a text whose own lines end in LF alone.
constexpr std::string_view kNewLine = "\r\n";

// Takes off one matching pair of quotes: 'a' gives a, while a lone quote or an unmatched pair
// stays as it is.
std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && value.front() == value.back() &&
      (value.front() == '"' || value.front() == '\'')) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// A byte order mark left in front of the first line would hide a section header there, since the
// scan expects '[' as the first non-blank character.
std::size_t BodyStart(std::string_view text) {
  return text.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
}

}  // namespace

// Strips spaces only, not tabs. The result is a view into the caller's bytes, and a name of
// nothing but spaces becomes empty.
std::string_view TrimNameSpaces(std::string_view name) {
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

bool StorableInProfile(std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) {
    // The explicit length 3 keeps the NUL in the set; built from the bare literal, the view would
    // stop before it.
    if (part.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
  }
  return true;
}

// Tells whether LocateKeys would find these names again once written. Key "a=b" with value 1 gives
// the line "a=b=1", which the scan reads as key "a" with value "b=1". Tabs at either end fail
// because the scan trims them from the names it compares.
bool NamesReadBack(std::string_view section, std::string_view key) {
  if (section.find(']') != std::string_view::npos || key.find('=') != std::string_view::npos) {
    return false;
  }
  if (!key.empty() && (key.front() == ';' || key.front() == '[')) return false;
  for (std::string_view name : {section, key}) {
    if (!name.empty() && (name.front() == '\t' || name.back() == '\t')) return false;
  }
  return true;
}

// The scan ends with the first occurrence of the section.
void LocateKeys(std::string_view text, ProfileKeySpots& spots) {
  // The section and keys are the input; everything else is reset, so the same object can be
  // located again.
  spots.spots.assign(spots.keys.size(), {});
  spots.section_found = false;
  spots.anchor = 0;
  spots.anchor_unended = false;
  bool inside = false;
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t pos = BodyStart(text);
  while (pos < size) {
    std::size_t content_end = pos;
    while (content_end < size && data[content_end] != '\n' && data[content_end] != '\r') {
      ++content_end;
    }
    std::size_t end = content_end;
    // CR LF counts as one line end, a lone CR or LF as one too. For a last line without a line
    // end, `end` equals `content_end`.
    if (end < size) end += (data[end] == '\r' && end + 1 < size && data[end + 1] == '\n') ? 2 : 1;
    const std::size_t start = pos;
    pos = end;

    // Only this view is cut at a NUL. `content_end` still marks the whole line, so replacing a
    // value also removes what follows the NUL.
    std::string_view content(data + start, content_end - start);
    // A NUL ends the line's meaning, not the line itself.
    if (const void* nul = std::memchr(content.data(), '\0', content.size())) {
      content = content.substr(
          0, static_cast<std::size_t>(static_cast<const char*>(nul) - content.data()));
    }
    std::size_t lead = 0;
    while (lead < content.size() && IsBlank(content[lead])) ++lead;
    // Skipping before the anchor moves puts a new key above the blank lines that close a section,
    // not below them.
    if (lead == content.size()) continue;  // blank: belongs to no one

    if (content[lead] == '[') {
      if (inside) return;  // only the first occurrence of a section is searched
      std::string_view name = content.substr(lead + 1);
      // Without a ']' the rest of the line is the name, so "[ab" opens section ab.
      name = TrimBlanksAndTabs(name.substr(0, name.find(']')));
      if (EqualsIgnoringAsciiCase(name, spots.section)) {
        inside = true;
        spots.section_found = true;
        spots.anchor = end;
        spots.anchor_unended = end == content_end;
      }
      continue;
    }
    if (!inside) continue;
    // Comment lines move the anchor too, so a new key lands after them.
    spots.anchor = end;
    spots.anchor_unended = end == content_end;
    if (content[lead] == ';') continue;  // a comment line, even when it looks like a key

    if (const std::size_t eq = content.find('='); eq != std::string_view::npos) {
      const std::string_view name = TrimBlanksAndTabs(content.substr(0, eq));
      for (std::size_t i = 0; i < spots.keys.size(); ++i) {
        ProfileKeySpots::Spot& spot = spots.spots[i];
        // The first line with a value wins. The loop runs on after a match because the same key
        // may be listed twice.
        if (spot.has_value || !EqualsIgnoringAsciiCase(name, spots.keys[i])) continue;
        std::size_t begin = eq + 1;
        std::size_t stop = content.size();
        while (begin < stop && IsBlank(content[begin])) ++begin;
        while (stop > begin && IsBlank(content[stop - 1])) --stop;
        spot.has_value = true;
        // For "a= 5 " at offset 0, `value_start` is 2, the stored bytes are 3 to 4 and
        // `content_end` is 5.
        spot.value_start = start + eq + 1;
        spot.stored_begin = start + begin;
        spot.stored_end = start + stop;
        spot.content_end = content_end;
      }
    } else {
      const std::string_view name = TrimBlanksAndTabs(content);
      for (std::size_t i = 0; i < spots.keys.size(); ++i) {
        ProfileKeySpots::Spot& spot = spots.spots[i];
        if (spot.has_bare || !EqualsIgnoringAsciiCase(name, spots.keys[i])) continue;
        // A key without '=' has no value to read, but its line is remembered so that a write can
        // reuse it.
        spot.has_bare = true;
        spot.bare_start = start;
        spot.bare_end = content_end;
      }
    }
  }
}

// The result is a view into `text` and goes stale when the text changes. "a=" gives an empty
// value, while a missing or bare key gives none.
std::optional<std::string_view> StoredValue(std::string_view text, const ProfileKeySpots& spots,
                                            std::size_t index) {
  const ProfileKeySpots::Spot& spot = spots.spots[index];
  if (!spot.has_value) return std::nullopt;
  return Unquote(text.substr(spot.stored_begin, spot.stored_end - spot.stored_begin));
}

// Chooses the place in order: the existing value, a bare key line, the end of the section, a new
// section at the end of the text. Nothing is changed here, and no result means no edit is needed.
std::optional<ProfileEdit> PlanWrite(std::string_view text, const ProfileKeySpots& spots,
                                     std::size_t index, std::string_view section,
                                     std::string_view key, std::string_view value) {
  const ProfileKeySpots::Spot& spot = spots.spots[index];
  const std::string key_line = std::string(key) + "=" + std::string(value);
  ProfileEdit edit;
  if (spot.has_value) {
    // The same bytes as stored, compared with or without the blanks around them, change nothing.
    const std::string_view stored =
        text.substr(spot.stored_begin, spot.stored_end - spot.stored_begin);
    // Quotes count in both comparisons, so writing 5 over a quoted 5 is an edit.
    const std::string_view after_equals =
        text.substr(spot.value_start, spot.content_end - spot.value_start);
    if (stored == value || after_equals == value) return std::nullopt;
    edit.at = spot.value_start;
    edit.length = spot.content_end - spot.value_start;
    edit.insert = value;
    edit.value_start = edit.at;
    return edit;
  }
  if (spot.has_bare) {
    edit.at = spot.bare_start;
    edit.length = spot.bare_end - spot.bare_start;
    edit.insert = key_line;
  } else if (spots.section_found) {
    edit.at = spots.anchor;
    // Without this break the new key would run on from the section's last line.
    if (spots.anchor_unended) edit.insert = kNewLine;
    edit.insert += key_line;
    edit.insert += kNewLine;
  } else {
    edit.at = text.size();
    const bool unended =
        text.size() > BodyStart(text) && text.back() != '\r' && text.back() != '\n';
    if (unended) edit.insert = kNewLine;
    edit.insert += "[";
    edit.insert += section;
    edit.insert += "]";
    edit.insert += kNewLine;
    edit.insert += key_line;
    edit.insert += kNewLine;
  }
  // The value is the last piece inserted, bar a line end, so its start is counted back from there.
  // Adding a=5 to "[s]\r\n" inserts 5 bytes at 5, giving 5 + 5 - 1 - 2 = 7. This relies on a value
  // without line breaks.
  edit.value_start = edit.at + edit.insert.size() - value.size() -
                     (edit.insert.ends_with(kNewLine) ? kNewLine.size() : 0);
  return edit;
}

// Expects an edit planned on this same text and these spots. `value` must not point into `text`,
// as it is read again after the replacement.
void ApplyWrite(std::string& text, ProfileKeySpots& spots, std::size_t index,
                const ProfileEdit& edit, std::string_view value) {
  text.replace(edit.at, edit.length, edit.insert);
  // What stood after the changed bytes moves with them. An insertion goes at the anchor, which
  // moves; a key line ending exactly there is the last line without a line end, and stays.
  const std::size_t moved_from = edit.at + edit.length + (edit.length == 0 ? 1 : 0);
  auto move = [&](std::size_t& offset) {
    if (offset >= moved_from) offset = offset + edit.insert.size() - edit.length;
  };
  const ProfileKeySpots::Spot old = spots.spots[index];
  for (ProfileKeySpots::Spot& spot : spots.spots) {
    for (std::size_t* offset : {&spot.value_start, &spot.stored_begin, &spot.stored_end,
                                &spot.content_end, &spot.bare_start, &spot.bare_end}) {
      move(*offset);
    }
  }
  // An insertion at the anchor pushes it past the new line, so the next new key follows this one.
  if (spots.anchor >= edit.at + edit.length) {
    spots.anchor = spots.anchor + edit.insert.size() - edit.length;
  }
  if (!old.has_value && !old.has_bare) {
    if (!spots.section_found) {
      spots.section_found = true;
      // The new section was appended, so it ends where the text now ends.
      spots.anchor = text.size();
    }
    spots.anchor_unended = false;
  }

  ProfileKeySpots::Spot& spot = spots.spots[index];
  if (!old.has_value && old.has_bare) spot.has_bare = false;  // that line now holds the value
  spot.has_value = true;
  spot.value_start = edit.value_start;
  spot.content_end = edit.value_start + value.size();
  // Trimmed as a fresh scan would do it: " 5 " written at 7 is stored at 8 to 9.
  const std::string_view stored = TrimBlanksAndTabs(value);
  spot.stored_begin = edit.value_start + static_cast<std::size_t>(stored.data() - value.data());
  spot.stored_end = spot.stored_begin + stored.size();
  // The same key asked for twice stands in the same place.
  for (std::size_t i = 0; i < spots.keys.size(); ++i) {
    if (i != index && EqualsIgnoringAsciiCase(spots.keys[i], spots.keys[index])) {
      spots.spots[i] = spot;
    }
  }
}

std::optional<std::string_view> FindProfileValue(std::string_view text, std::string_view section,
                                                 std::string_view key) {
  ProfileKeySpots spots;
  spots.section = TrimNameSpaces(section);
  spots.keys = {std::string(TrimNameSpaces(key))};
  LocateKeys(text, spots);
  return StoredValue(text, spots, 0);
}

// False leaves the text untouched; true also covers a value that already stood there.
bool SetProfileValue(std::string& text, std::string_view section, std::string_view key,
                     std::string_view value) {
  section = TrimNameSpaces(section);
  key = TrimNameSpaces(key);
  if (!StorableInProfile({section, key, value})) return false;
  ProfileKeySpots spots;
  spots.section = section;
  spots.keys = {std::string(key)};
  LocateKeys(text, spots);
  if (const auto edit = PlanWrite(text, spots, 0, section, key, value)) {
    ApplyWrite(text, spots, 0, *edit, value);
  }
  return true;
}

}  // namespace pelmora
