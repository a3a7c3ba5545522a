#include "platform/ini_profile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/ascii.h"

namespace pelmora {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kNewLine = "\r\n";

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

// A line break would start a line of its own, and a NUL would cut the line short when read: such
// a name or value cannot be stored as one, so the write is refused.
bool Storable(std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) {
    if (part.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
  }
  return true;
}

// Whether a key written under these names is found again under them. Names the file cannot hold
// as they are (a key with '=', one starting with ';' or '[', a section with ']', a tab at either
// end) are still written as given, as the platform does, but read back as something else.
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

std::size_t BodyStart(std::string_view text) {
  return text.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
}

// Fills `spots` for its section and keys in one scan of `text`, which ends with the first
// occurrence of the section. Lines split at CR LF, LF or a lone CR, after a leading UTF-8
// byte-order mark.
void Locate(std::string_view text, ProfileKeySpots& spots) {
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
    if (end < size) end += (data[end] == '\r' && end + 1 < size && data[end + 1] == '\n') ? 2 : 1;
    const std::size_t start = pos;
    pos = end;

    std::string_view content(data + start, content_end - start);
    // A NUL ends the line's meaning, not the line itself.
    if (const void* nul = std::memchr(content.data(), '\0', content.size())) {
      content = content.substr(
          0, static_cast<std::size_t>(static_cast<const char*>(nul) - content.data()));
    }
    std::size_t lead = 0;
    while (lead < content.size() && IsBlank(content[lead])) ++lead;
    if (lead == content.size()) continue;  // blank: belongs to no one

    if (content[lead] == '[') {
      if (inside) return;  // only the first occurrence of a section is searched
      std::string_view name = content.substr(lead + 1);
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
    spots.anchor = end;
    spots.anchor_unended = end == content_end;
    if (content[lead] == ';') continue;  // a comment line, even when it looks like a key

    if (const std::size_t eq = content.find('='); eq != std::string_view::npos) {
      const std::string_view name = TrimBlanksAndTabs(content.substr(0, eq));
      for (std::size_t i = 0; i < spots.keys.size(); ++i) {
        ProfileKeySpots::Spot& spot = spots.spots[i];
        if (spot.has_value || !EqualsIgnoringAsciiCase(name, spots.keys[i])) continue;
        std::size_t begin = eq + 1;
        std::size_t stop = content.size();
        while (begin < stop && IsBlank(content[begin])) ++begin;
        while (stop > begin && IsBlank(content[stop - 1])) --stop;
        spot.has_value = true;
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
        spot.has_bare = true;
        spot.bare_start = start;
        spot.bare_end = content_end;
      }
    }
  }
}

std::optional<std::string_view> StoredValue(std::string_view text, const ProfileKeySpots& spots,
                                            std::size_t index) {
  const ProfileKeySpots::Spot& spot = spots.spots[index];
  if (!spot.has_value) return std::nullopt;
  return Unquote(text.substr(spot.stored_begin, spot.stored_end - spot.stored_begin));
}

// One write as a change of the text: `length` bytes at `at` become `insert`.
struct Edit {
  std::size_t at = 0;
  std::size_t length = 0;
  std::string insert;
  std::size_t value_start = 0;  // where the written value begins in the new text
};

// The change that stores `value` under the key `index` of `spots`, which `key` and `section` name
// as the caller spelled them; nothing when that value is already stored.
std::optional<Edit> PlanWrite(std::string_view text, const ProfileKeySpots& spots,
                              std::size_t index, std::string_view section, std::string_view key,
                              std::string_view value) {
  const ProfileKeySpots::Spot& spot = spots.spots[index];
  const std::string key_line = std::string(key) + "=" + std::string(value);
  Edit edit;
  if (spot.has_value) {
    // The same bytes as stored, compared with or without the blanks around them, change nothing.
    const std::string_view stored =
        text.substr(spot.stored_begin, spot.stored_end - spot.stored_begin);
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
  edit.value_start = edit.at + edit.insert.size() - value.size() -
                     (edit.insert.ends_with(kNewLine) ? kNewLine.size() : 0);
  return edit;
}

// Carries out `edit` on `text` and moves `spots` with it.
void ApplyWrite(std::string& text, ProfileKeySpots& spots, std::size_t index, const Edit& edit,
                std::string_view value) {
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
  if (spots.anchor >= edit.at + edit.length) {
    spots.anchor = spots.anchor + edit.insert.size() - edit.length;
  }
  if (!old.has_value && !old.has_bare) {
    if (!spots.section_found) {
      spots.section_found = true;
      spots.anchor = text.size();
    }
    spots.anchor_unended = false;
  }

  ProfileKeySpots::Spot& spot = spots.spots[index];
  if (!old.has_value && old.has_bare) spot.has_bare = false;  // that line now holds the value
  spot.has_value = true;
  spot.value_start = edit.value_start;
  spot.content_end = edit.value_start + value.size();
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

// ---------------------------------------------------------------------------------------------
// The file

enum class ReadResult { kOk, kMissing, kFailed };

ReadResult ReadWholeFile(const std::string& path, std::string& text) {
  text.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ReadResult::kMissing : ReadResult::kFailed;
  struct stat st {};
  // A plain file is read to the size it has now, with no further read to find its end.
  const bool sized = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (sized) text.resize(static_cast<std::size_t>(st.st_size));
  std::size_t filled = 0;
  while (!sized || filled < text.size()) {
    if (filled == text.size()) text.resize(filled + 65536);  // a size not told beforehand
    const ssize_t n = ::read(fd, text.data() + filled, text.size() - filled);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      text.clear();
      return ReadResult::kFailed;
    }
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  text.resize(filled);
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

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A settings file that is a symbolic link stays one: the write goes to the file it points to.
std::string ResolveTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

// Temporary files are "<file name>.tmp-<process>-<count>" beside the file. Their writer holds an
// flock() on each from before it has a name until it is renamed or removed, so a lock that can be
// taken means the writer is gone: the lock dies with its process, whatever became of the process
// number, and in any PID namespace.
constexpr std::string_view kTempMark = ".tmp-";

std::string NewTempPath(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  return target + std::string(kTempMark) + std::to_string(::getpid()) + "-" +
         std::to_string(counter++);
}

bool IsTempOf(std::string_view entry, std::string_view name) {
  if (!entry.starts_with(name) || !entry.substr(name.size()).starts_with(kTempMark)) return false;
  const std::string_view rest = entry.substr(name.size() + kTempMark.size());
  return !rest.empty() && rest.find_first_not_of("0123456789-") == std::string_view::npos;
}

bool NamesThisFile(int fd, const std::string& path) {
  struct stat by_fd {
  }, by_name{};
  return ::fstat(fd, &by_fd) == 0 && ::lstat(path.c_str(), &by_name) == 0 &&
         by_fd.st_dev == by_name.st_dev && by_fd.st_ino == by_name.st_ino;
}

// Removes the temporary files of writers that died (killed, or the power gone) between naming
// their file and renaming it over the settings file.
void RemoveLeftovers(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsTempOf(entry->d_name, name)) continue;
    const std::string path = folder + "/" + entry->d_name;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        NamesThisFile(fd, path)) {
      ::unlink(path.c_str());
    }
    ::close(fd);
  }
  ::closedir(dir);
}

// A named temporary file, for file systems without nameless ones. Locked before use; should a
// cleaner have taken it for a dead writer's in the moment before the lock, it is gone, and another
// name is tried.
int CreateNamedTemp(const std::string& target, std::string& temp_path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_path = NewTempPath(target);
    // 0666 lets the umask decide the mode of a new file, as for any file the program creates.
    const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    if (::flock(fd, LOCK_EX) == 0 && NamesThisFile(fd, temp_path)) return fd;
    ::close(fd);
  }
  temp_path.clear();
  return -1;
}

// Gives the nameless file `fd` a temporary name beside `target`.
bool NameTemp(int fd, const std::string& target, std::string& temp_path) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_path = NewTempPath(target);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp_path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return true;
    }
    if (errno != EEXIST) break;
  }
  temp_path.clear();
  return false;
}

bool FillTemp(int fd, std::initializer_list<std::string_view> pieces, const struct stat* old_stat) {
  if (old_stat != nullptr) {
    if (::fchmod(fd, old_stat->st_mode & 07777) != 0) return false;
    if (::fchown(fd, old_stat->st_uid, old_stat->st_gid) != 0) {
      // Only possible with the rights to do it; the file then simply stays ours.
    }
  }
  for (std::string_view piece : pieces) {
    if (!WriteAll(fd, piece)) return false;
  }
  return ::fsync(fd) == 0;
}

// Replaces `target` with the concatenation of `pieces`, so that readers and a crash only ever see
// the old or the new whole file. The new file is written without a name (O_TMPFILE) where the file
// system allows, so a crash while it is written leaves nothing; it is named only for the instant
// before the rename, since Linux cannot rename a nameless file over another.
bool ReplaceFile(const std::string& target, std::initializer_list<std::string_view> pieces) {
  struct stat old_stat {};
  const bool exists = ::stat(target.c_str(), &old_stat) == 0;
  if (!exists && errno != ENOENT) return false;
  if (exists) {
    // A file without any write permission is read-only for us too, even where the rights would
    // allow replacing it.
    if ((old_stat.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    if (::access(target.c_str(), W_OK) != 0) return false;
  }
  const std::string folder = FolderOf(target);
  RemoveLeftovers(folder, NameOf(target));

  std::string temp_path;
  int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  bool ok = false;
  if (fd >= 0) {
    // Taken before the file has a name, so no cleaner ever sees it unlocked.
    if (::flock(fd, LOCK_EX) != 0 || !FillTemp(fd, pieces, exists ? &old_stat : nullptr)) {
      ::close(fd);  // a full disk, say: writing it all again under a name would fail the same way
      return false;
    }
    ok = NameTemp(fd, target, temp_path);
    if (!ok) {
      // Without /proc the nameless file cannot be named; the named way still works.
      ::close(fd);
      fd = -1;
    }
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return false;  // the folder refuses new files (read-only, missing, full)
  }
  if (fd < 0) {
    fd = CreateNamedTemp(target, temp_path);
    if (fd < 0) return false;
    ok = FillTemp(fd, pieces, exists ? &old_stat : nullptr);
  }
  ok = ok && ::rename(temp_path.c_str(), target.c_str()) == 0;
  if (!ok && !temp_path.empty()) ::unlink(temp_path.c_str());
  ::close(fd);  // releases the lock only once the name is gone
  if (!ok) return false;

  // Makes the rename itself durable; the new contents are already safe either way.
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd >= 0) {
    ::fsync(folder_fd);
    ::close(folder_fd);
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::optional<std::string_view> FindProfileValue(std::string_view text, std::string_view section,
                                                 std::string_view key) {
  ProfileKeySpots spots;
  spots.section = TrimSpaces(section);
  spots.keys = {std::string(TrimSpaces(key))};
  Locate(text, spots);
  return StoredValue(text, spots, 0);
}

bool SetProfileValue(std::string& text, std::string_view section, std::string_view key,
                     std::string_view value) {
  section = TrimSpaces(section);
  key = TrimSpaces(key);
  if (!Storable({section, key, value})) return false;
  ProfileKeySpots spots;
  spots.section = section;
  spots.keys = {std::string(key)};
  Locate(text, spots);
  if (const auto edit = PlanWrite(text, spots, 0, section, key, value)) {
    ApplyWrite(text, spots, 0, *edit, value);
  }
  return true;
}

void ProfilePass::Expect(std::string_view section, std::span<const std::string_view> keys) {
  ProfileKeySpots& spots = expected_.emplace();
  spots.section = TrimSpaces(section);
  for (std::string_view key : keys) spots.keys.emplace_back(TrimSpaces(key));
  expected_located_ = false;
}

void ProfilePass::Load() {
  if (loaded_ != Loaded::kNotYet) return;
  switch (ReadWholeFile(path_, text_)) {
    case ReadResult::kOk:
      loaded_ = Loaded::kFile;
      break;
    case ReadResult::kMissing:
      loaded_ = Loaded::kNoFile;
      break;
    case ReadResult::kFailed:
      loaded_ = Loaded::kUnreadable;
      break;
  }
}

ProfileKeySpots& ProfilePass::SpotsFor(std::string_view section, std::string_view key,
                                       std::size_t& index) {
  Load();
  section = TrimSpaces(section);
  key = TrimSpaces(key);
  if (expected_ && EqualsIgnoringAsciiCase(expected_->section, section)) {
    for (index = 0; index < expected_->keys.size(); ++index) {
      if (!EqualsIgnoringAsciiCase(expected_->keys[index], key)) continue;
      if (!expected_located_) Locate(text_, *expected_);
      expected_located_ = true;
      return *expected_;
    }
  }
  single_.section = section;
  single_.keys = {std::string(key)};
  Locate(text_, single_);
  index = 0;
  return single_;
}

std::string ProfilePass::Read(std::string_view section, std::string_view key,
                              std::string_view fallback, std::size_t buffer_size) {
  std::string_view result = fallback;
  while (!result.empty() && result.back() == ' ') result.remove_suffix(1);
  std::size_t index = 0;
  const ProfileKeySpots& spots = SpotsFor(section, key, index);
  if (const auto stored = StoredValue(text_, spots, index)) result = *stored;
  if (buffer_size == 0) return {};
  return std::string(result.substr(0, buffer_size - 1));
}

bool ProfilePass::Write(std::string_view section, std::string_view key, std::string_view value) {
  section = TrimSpaces(section);
  key = TrimSpaces(key);
  if (!Storable({section, key, value})) return false;
  Load();
  if (loaded_ == Loaded::kUnreadable) return false;
  std::size_t index = 0;
  ProfileKeySpots& spots = SpotsFor(section, key, index);
  const auto edit = PlanWrite(text_, spots, index, section, key, value);
  // The value already stored: the file is left as it is, even when it could not be written.
  if (!edit) return true;

  const std::string_view text = text_;
  if (!ReplaceFile(ResolveTarget(path_), {text.substr(0, edit->at), edit->insert,
                                          text.substr(edit->at + edit->length)})) {
    return false;
  }
  ApplyWrite(text_, spots, index, *edit, value);
  loaded_ = Loaded::kFile;
  // A key outside the announced ones moved them, and a name the file cannot hold as it is may
  // stand for another: they are found again when next needed.
  if (&spots == &single_ || !NamesReadBack(section, key)) expected_located_ = false;
  return true;
}

std::string ReadProfileString(std::string_view section, std::string_view key,
                              std::string_view fallback, std::size_t buffer_size,
                              const std::string& path) {
  return ProfilePass(path).Read(section, key, fallback, buffer_size);
}

bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                        const std::string& path) {
  return ProfilePass(path).Write(section, key, value);
}

}  // namespace pelmora
