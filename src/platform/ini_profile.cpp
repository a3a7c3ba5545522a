#include "platform/ini_profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/ascii.h"

namespace pelmora {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kNewLine = "\r\n";

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view TrimBlanksAndTabs(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Names passed in by the caller lose spaces only; a tab there is part of the name.
std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && value.front() == value.back() &&
      (value.front() == '"' || value.front() == '\'')) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

enum class LineKind { kBlank, kComment, kSection, kValue, kBare };

// One line of the file. Offsets are into the whole file text so a write can splice it.
struct Line {
  std::size_t start = 0;
  std::size_t content_end = 0;  // where the line end begins
  std::size_t end = 0;          // after the line end (equal to content_end on an unended last line)
  LineKind kind = LineKind::kBlank;
  std::string_view name;        // section name, key, or the whole text of a bare line
  std::string_view value;       // stripped value of a value line
  std::size_t value_start = 0;  // just after the '=' of a value line
};

Line ParseLine(std::string_view text, std::size_t start, std::size_t content_end, std::size_t end) {
  Line line;
  line.start = start;
  line.content_end = content_end;
  line.end = end;

  std::string_view content = text.substr(start, content_end - start);
  // A NUL ends the line's meaning, not the line itself.
  content = content.substr(0, content.find('\0'));
  const std::string_view trimmed = TrimBlanksAndTabs(content);

  if (trimmed.empty()) {
    line.kind = LineKind::kBlank;
  } else if (trimmed.front() == ';') {
    line.kind = LineKind::kComment;
  } else if (trimmed.front() == '[') {
    line.kind = LineKind::kSection;
    std::string_view inner = trimmed.substr(1);
    inner = inner.substr(0, inner.find(']'));
    line.name = TrimBlanksAndTabs(inner);
  } else if (const std::size_t eq = content.find('='); eq != std::string_view::npos) {
    line.kind = LineKind::kValue;
    line.name = TrimBlanksAndTabs(content.substr(0, eq));
    line.value = TrimBlanksAndTabs(content.substr(eq + 1));
    line.value_start = start + eq + 1;
  } else {
    line.kind = LineKind::kBare;
    line.name = trimmed;
  }
  return line;
}

// Splits at CR LF, LF or a lone CR, after a leading UTF-8 byte-order mark.
std::vector<Line> ParseLines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t pos = text.substr(0, kUtf8Bom.size()) == kUtf8Bom ? kUtf8Bom.size() : 0;
  while (pos < text.size()) {
    const std::size_t content_end = std::min(text.find_first_of("\r\n", pos), text.size());
    std::size_t end = content_end;
    if (end < text.size()) {
      end += (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
    }
    lines.push_back(ParseLine(text, pos, content_end, end));
    pos = end;
  }
  return lines;
}

// The lines [first, last) of the first occurrence of `section`, the header excluded.
struct SectionRange {
  std::size_t header = 0;
  std::size_t first = 0;
  std::size_t last = 0;
};

std::optional<SectionRange> FindSection(const std::vector<Line>& lines, std::string_view section) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind != LineKind::kSection || !EqualsIgnoringAsciiCase(lines[i].name, section)) {
      continue;
    }
    std::size_t last = i + 1;
    while (last < lines.size() && lines[last].kind != LineKind::kSection) ++last;
    return SectionRange{i, i + 1, last};
  }
  return std::nullopt;
}

const Line* FindLine(const std::vector<Line>& lines, const SectionRange& range, LineKind kind,
                     std::string_view key) {
  for (std::size_t i = range.first; i < range.last; ++i) {
    if (lines[i].kind == kind && EqualsIgnoringAsciiCase(lines[i].name, key)) return &lines[i];
  }
  return nullptr;
}

enum class ReadResult { kOk, kMissing, kFailed };

ReadResult ReadWholeFile(const std::string& path, std::string& text) {
  text.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ReadResult::kMissing : ReadResult::kFailed;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return ReadResult::kFailed;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ReadResult::kOk;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A settings file that is a symbolic link stays one: the write goes to the file it points to.
std::string ResolveTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

// Writes `text` to a new file beside `target` and renames it over `target`, so that readers and a
// crash only ever see the old or the new whole file.
bool ReplaceFile(const std::string& target, std::string_view text, const struct stat* old_stat) {
  static std::atomic<unsigned> counter{0};
  std::string temp_path;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp_path = target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    // 0666 lets the umask decide the mode of a new file, as for any file the program creates.
    fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;

  bool ok = true;
  if (old_stat != nullptr) {
    ok = ::fchmod(fd, old_stat->st_mode & 07777) == 0;
    if (ok && ::fchown(fd, old_stat->st_uid, old_stat->st_gid) != 0) {
      // Only possible with the rights to do it; the file then simply stays ours.
    }
  }
  ok = ok && WriteAll(fd, text) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp_path.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp_path.c_str());
    return false;
  }

  // Makes the rename itself durable; the new contents are already safe either way.
  const int folder = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

}  // namespace

std::string ReadProfileString(std::string_view section, std::string_view key,
                              std::string_view fallback, std::size_t buffer_size,
                              const std::string& path) {
  std::string_view result = fallback;
  while (!result.empty() && result.back() == ' ') result.remove_suffix(1);

  std::string text;
  if (ReadWholeFile(path, text) == ReadResult::kOk) {
    const std::vector<Line> lines = ParseLines(text);
    if (const auto range = FindSection(lines, TrimSpaces(section))) {
      if (const Line* line = FindLine(lines, *range, LineKind::kValue, TrimSpaces(key))) {
        result = Unquote(line->value);
      }
    }
  }

  if (buffer_size == 0) return {};
  return std::string(result.substr(0, buffer_size - 1));
}

bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                        const std::string& path) {
  section = TrimSpaces(section);
  key = TrimSpaces(key);
  // A line break would start a line of its own, and a NUL would cut the line short when read:
  // such a value cannot be stored as one value, so the write is refused.
  for (std::string_view part : {section, key, value}) {
    if (part.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
  }
  const std::string target = ResolveTarget(path);

  std::string old_text;
  const ReadResult read = ReadWholeFile(target, old_text);
  if (read == ReadResult::kFailed) return false;

  struct stat old_stat {};
  if (read == ReadResult::kOk) {
    if (::stat(target.c_str(), &old_stat) != 0) return false;
    // A file without any write permission is read-only for us too, even where the rights would
    // allow replacing it.
    if ((old_stat.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    if (::access(target.c_str(), W_OK) != 0) return false;
  }

  const std::vector<Line> lines = ParseLines(old_text);
  std::string text = old_text;
  const std::string new_line = std::string(key) + "=" + std::string(value);

  if (const auto range = FindSection(lines, section)) {
    if (const Line* line = FindLine(lines, *range, LineKind::kValue, key)) {
      text.replace(line->value_start, line->content_end - line->value_start, value);
    } else if (const Line* bare = FindLine(lines, *range, LineKind::kBare, key)) {
      text.replace(bare->start, bare->content_end - bare->start, new_line);
    } else {
      // After the section's last non-blank line, so blank lines that separate it from the next
      // section stay after the new key.
      std::size_t anchor = range->header;
      for (std::size_t i = range->first; i < range->last; ++i) {
        if (lines[i].kind != LineKind::kBlank) anchor = i;
      }
      const Line& after = lines[anchor];
      std::string insert = after.end == after.content_end ? std::string(kNewLine) : std::string();
      insert += new_line;
      insert += kNewLine;
      text.insert(after.end, insert);
    }
  } else {
    if (!lines.empty() && lines.back().end == lines.back().content_end) text += kNewLine;
    text += "[";
    text += section;
    text += "]";
    text += kNewLine;
    text += new_line;
    text += kNewLine;
  }

  if (read == ReadResult::kOk && text == old_text) return true;
  return ReplaceFile(target, text, read == ReadResult::kOk ? &old_stat : nullptr);
}

}  // namespace pelmora
