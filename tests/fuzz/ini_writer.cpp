// The INI writer. One write in memory: the written key reads back as written (as the reader gives
// a value: without the blanks around it, unquoted) unless the write is refused, which changes
// nothing; every other key reads as before. A pass of several writes to a file: the same bytes as
// those writes one by one in memory.
// Input: a count byte, that many writes of section, key and value (see fuzz_input.h), then the
// file's text.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_input.h"
#include "platform/ini_profile.h"
#include "platform/ini_text.h"
#include "reference_profile.h"

using namespace pelmora;
using namespace pelmora::fuzz;

namespace {

struct Write {
  std::string_view section, key, value;
};

// Names the file format can hold as they are. Others are written as given and then read as
// something else (a key with '=' splits there, one starting with ';' is a comment, a tab at
// either end is stripped), so the read-back property does not apply to them.
bool NamesRoundTrip(std::string_view section, std::string_view key) {
  section = Trim(section, false);
  key = Trim(key, false);
  if (section.find(']') != std::string_view::npos) return false;
  if (key.find('=') != std::string_view::npos) return false;
  if (!key.empty() && (key.front() == ';' || key.front() == '[')) return false;
  for (std::string_view name : {section, key}) {
    if (!name.empty() && (name.front() == '\t' || name.back() == '\t')) return false;
  }
  return true;
}

void CheckOneWrite(std::string_view text, const Write& w) {
  std::string edited(text);
  if (!SetProfileValue(edited, w.section, w.key, w.value)) {
    if (edited != text) std::abort();
    return;
  }
  if (!NamesRoundTrip(w.section, w.key)) return;
  const Profile before = Parse(text);
  const Profile after = Parse(edited);
  if (Lookup(after, w.section, w.key) != std::string(Unquote(Trim(w.value)))) std::abort();
  for (const Entry& e : before.entries) {
    if (SameName(e.section, Trim(w.section, false)) && SameName(e.key, Trim(w.key, false)))
      continue;
    if (Lookup(before, e.section, e.key) != Lookup(after, e.section, e.key)) std::abort();
  }
}

const std::string& Folder() {
  static const std::string folder = [] {
    const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/pelmora-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  // Gone when the run ends (the fuzzer ends with exit()); registered once the name is complete, so
  // that it runs before the name is destroyed. A crash leaves it, beside its finding.
  static const bool removed_at_exit = std::atexit([] {
                                        std::error_code ignored;
                                        std::filesystem::remove_all(folder, ignored);
                                      }) == 0;
  (void)removed_at_exit;
  return folder;
}

void CheckPass(std::string_view text, const std::vector<Write>& writes) {
  const std::string path = Folder() + "/pass.ini";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) std::abort();
  }
  std::vector<std::string_view> keys;
  for (const Write& w : writes) keys.push_back(w.key);
  ProfilePass pass(path);
  pass.Expect(writes.front().section, keys);
  std::string expected(text);
  for (const Write& w : writes) {
    if (pass.Write(w.section, w.key, w.value) !=
        SetProfileValue(expected, w.section, w.key, w.value)) {
      std::abort();
    }
  }
  std::ifstream in(path, std::ios::binary);
  const std::string written(std::istreambuf_iterator<char>(in), {});
  if (written != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  std::vector<Write> writes(input.Byte() % 4 + 1);
  for (Write& w : writes) w = {input.Field(), input.Field(), input.Field()};
  const std::string_view text = input.Rest();
  CheckOneWrite(text, writes.front());
  CheckPass(text, writes);
  return 0;
}
