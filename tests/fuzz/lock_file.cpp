// UUCP lock files as other programs leave them: ten digits, the number with the program's name,
// the older binary form, empty, garbage, huge. What the line's lock makes of one is a holder's
// process number or none, and a number only where a plain reference finds one written whole.
// Input: how many times the rest repeats (a byte), the file's first bytes (see fuzz_input.h), then
// the rest of the file.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "fuzz_input.h"
#include "platform/line_lock.h"

using namespace pelmora;
using namespace pelmora::fuzz;

namespace {

constexpr std::size_t kLooked = 64;  // as much as the lock reads of a file
constexpr std::size_t kLargest = 256 << 10;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The rule, spelled out plainly: blanks, digits, and the end of the file, a newline or a blank;
// or four bytes ending in a zero byte. A number from 1 to 2^22 either way.
std::optional<pid_t> Reference(std::string_view file) {
  const auto process = [](long long number) -> std::optional<pid_t> {
    if (number < 1 || number > (1 << 22)) return std::nullopt;
    return static_cast<pid_t>(number);
  };
  if (file.size() == 4 && file[3] == '\0') {
    std::int32_t number;
    std::memcpy(&number, file.data(), 4);
    return process(number);
  }
  std::size_t at = 0;
  while (at < file.size() && file[at] == ' ') ++at;
  const std::size_t digits = at;
  while (at < file.size() && IsDigit(file[at])) ++at;
  // A number that reaches the end of what is read, in a file that goes on, may go on too.
  if (at == digits || (at >= kLooked && at < file.size())) return std::nullopt;
  if (at < file.size() && file[at] != '\n' && file[at] != ' ') return std::nullopt;
  long long number = 0;
  for (std::size_t i = digits; i < at; ++i) {
    number = std::min(number * 10 + (file[i] - '0'), (1LL << 22) + 1);
  }
  return process(number);
}

// The lock folder, made at the first input and removed at the run's end.
const std::string& Folder() {
  static std::string folder;
  if (folder.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "lock-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
    std::atexit([] { std::filesystem::remove_all(folder); });
  }
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const int copies = input.Byte();
  std::string file(input.Field());
  for (int i = 0; i <= copies && file.size() < kLargest; ++i) file += input.Rest();

  const std::optional<pid_t> expected = Reference(file);
  const bool whole = file.size() <= kLooked;
  if (LockFileProcess(std::string_view(file).substr(0, kLooked), whole) != expected) std::abort();

  // The same file in a lock folder: the holder is the process it names, when that one lives and is
  // another (the parent, the fuzzer's runner, always does); 0 for an empty file, still being
  // written.
  const std::string device = Folder() + "/ttyFUZZ";
  std::ofstream(Folder() + "/" + LockFileName(device), std::ios::binary | std::ios::trunc) << file;
  const std::optional<LockFileHolding> holding = LockFileHolder(Folder(), device);
  const std::optional<pid_t> holder = holding ? std::optional<pid_t>(holding->pid) : std::nullopt;
  if (file.empty()) {
    if (holder != 0) std::abort();
  } else if (holder ? holder != expected || *holder == ::getpid()
                    : expected == ::getppid() && expected != ::getpid()) {
    std::abort();
  }
  return 0;
}
