#pragma once
// A deliberately plain reader of a profile's text for the fuzz targets to compare with: every line
// kept as a record, each lookup a walk over all of them, with no care for speed.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmora::fuzz {

inline bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

inline std::string_view Trim(std::string_view s, bool tabs = true) {
  auto blank = [tabs](char c) { return c == ' ' || (tabs && c == '\t'); };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

inline bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

inline std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && v.front() == v.back() && (v.front() == '"' || v.front() == '\'')) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

struct Entry {
  std::size_t section_index;  // which header the entry follows, counting from 1; 0 before any
  std::string section;        // that header's name
  std::string key;
  std::string value;  // stripped, not unquoted
};

struct Profile {
  std::vector<std::string> headers;  // every section header's name, in file order
  std::vector<Entry> entries;        // every value line, in file order
};

inline Profile Parse(std::string_view text) {
  Profile profile;
  std::vector<Entry>& entries = profile.entries;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::size_t sections = 0;
  std::string section;
  while (!text.empty()) {
    std::size_t end = 0;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    std::string_view line = text.substr(0, end);
    std::size_t skip = end;
    if (skip < text.size())
      skip += (text[skip] == '\r' && skip + 1 < text.size() && text[skip + 1] == '\n') ? 2 : 1;
    text.remove_prefix(skip);

    line = line.substr(0, line.find('\0'));
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == ';') continue;
    if (trimmed[0] == '[') {
      std::string_view name = trimmed.substr(1);
      section = std::string(Trim(name.substr(0, name.find(']'))));
      profile.headers.push_back(section);
      ++sections;
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    entries.push_back({sections, section, std::string(Trim(line.substr(0, eq))),
                       std::string(Trim(line.substr(eq + 1)))});
  }
  return profile;
}

// The value as the profile functions read it (unquoted, uncut), or nothing when absent.
inline std::optional<std::string> Lookup(const Profile& profile, std::string_view section,
                                         std::string_view key) {
  section = Trim(section, false);
  key = Trim(key, false);
  std::size_t first = 0;  // only the first occurrence of the section is searched
  for (std::size_t i = 0; i < profile.headers.size() && first == 0; ++i) {
    if (SameName(profile.headers[i], section)) first = i + 1;
  }
  if (first == 0) return std::nullopt;
  for (const Entry& e : profile.entries) {
    if (e.section_index == first && SameName(e.key, key)) return std::string(Unquote(e.value));
  }
  return std::nullopt;
}

}  // namespace pelmora::fuzz
