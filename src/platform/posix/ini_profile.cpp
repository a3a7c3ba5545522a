/*
 * Reads and writes single values of an INI file, found by section and key. A ProfilePass loads the
 * file on first use and then works from the text in memory, which Write keeps in step with the
 * file. Keys announced through Expect are located together and their spots reused; any other key
 * is located by itself in single_. The two free functions make a pass for just one call.
 */
#include "platform/ini_profile.h"

#include "platform/ascii.h"
#include "platform/whole_file.h"

namespace pelmora {

void ProfilePass::Expect(std::string_view section, std::span<const std::string_view> keys) {
  ProfileKeySpots& spots = expected_.emplace();
  spots.section = TrimNameSpaces(section);
  for (std::string_view key : keys) spots.keys.emplace_back(TrimNameSpaces(key));
  expected_located_ = false;
}

void ProfilePass::Load() {
  if (loaded_ != Loaded::kNotYet) return;
  switch (ReadWholeFile(path_, text_)) {
    case FileRead::kOk:
      loaded_ = Loaded::kFile;
      break;
    case FileRead::kMissing:
      loaded_ = Loaded::kNoFile;
      break;
    case FileRead::kFailed:
      // Write refuses in this state, since replacing a file whose text is unknown would lose its
      // contents; with a missing file it goes on.
      loaded_ = Loaded::kUnreadable;
      break;
  }
}

// Returns the spots that cover the key and sets index to its place in them. A result in single_
// holds only until the next key that was not announced.
ProfileKeySpots& ProfilePass::SpotsFor(std::string_view section, std::string_view key,
                                       std::size_t& index) {
  Load();
  section = TrimNameSpaces(section);
  key = TrimNameSpaces(key);
  if (expected_ && EqualsIgnoringAsciiCase(expected_->section, section)) {
    for (index = 0; index < expected_->keys.size(); ++index) {
      if (!EqualsIgnoringAsciiCase(expected_->keys[index], key)) continue;
      // One search finds all the announced keys, so later calls for them skip it until a write
      // makes the spots doubtful.
      if (!expected_located_) LocateKeys(text_, *expected_);
      expected_located_ = true;
      return *expected_;
    }
  }
  single_.section = section;
  single_.keys = {std::string(key)};
  LocateKeys(text_, single_);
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
  // buffer_size counts a terminating zero, so 5 gives at most 4 characters. A size of 0 would wrap
  // round in the subtraction below and lift the limit.
  if (buffer_size == 0) return {};
  return std::string(result.substr(0, buffer_size - 1));
}

bool ProfilePass::Write(std::string_view section, std::string_view key, std::string_view value) {
  section = TrimNameSpaces(section);
  key = TrimNameSpaces(key);
  if (!StorableInProfile({section, key, value})) return false;
  Load();
  if (loaded_ == Loaded::kUnreadable) return false;
  std::size_t index = 0;
  ProfileKeySpots& spots = SpotsFor(section, key, index);
  const auto edit = PlanWrite(text_, spots, index, section, key, value);
  // The value already stored: the file is left as it is, even when it could not be written.
  if (!edit) return true;

  const std::string_view text = text_;
  if (!ReplaceWholeFile(
          path_, {text.substr(0, edit->at), edit->insert, text.substr(edit->at + edit->length)})) {
    return false;
  }
  // Done only after the file has been replaced, so a failed write leaves the text and spots in
  // memory as they were.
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
