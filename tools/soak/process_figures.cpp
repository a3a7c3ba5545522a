/*
 * Takes a snapshot of what the calling process holds, from /proc, the lock folders and the
 * counters of malloc and SQLite, and words it as one line of text. Measure reads each figure
 * afresh and keeps nothing between calls, so growth shows only when a caller compares two
 * snapshots. A folder that cannot be opened counts as zero entries instead of raising an error.
 */
#include "process_figures.h"

#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/line_lock.h"

namespace pelmora::soak {
namespace {

std::size_t CountEntries(const std::filesystem::path& folder) {
  std::error_code error;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    ++count;
  }
  return count;
}

// Processes whose parent is this one; /proc/<pid>/stat gives the parent as its fourth field, after
// the name in parentheses (which may itself hold blanks and parentheses).
std::size_t CountChildren() {
  const pid_t self = ::getpid();
  std::size_t count = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end;
       it.increment(error)) {
    std::ifstream stat(it->path() / "stat");
    std::string line;
    // A process can end between the listing and this read, and some entries of /proc have no such
    // file; both are passed over.
    if (!std::getline(stat, line)) continue;
    // The last parenthesis ends the name: "42 (a) b) S 7" leaves " S 7", so state S and parent 7.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    long parent = 0;
    if (rest >> state >> parent && parent == self) ++count;
  }
  return count;
}

std::size_t ResidentBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The kernel gives KiB: "VmRSS: 2048 kB" becomes 2097152, as stoul skips the blanks and stops
    // at the unit.
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  }
  return 0;
}

std::string Kib(std::size_t bytes) {
  // Rounds to the nearest KiB: 1535 bytes give 1, 1536 give 2.
  return std::to_string((bytes + 512) / 1024) + " KiB";
}

}  // namespace

ProcessFigures Measure(const std::string& own_lock_folder, const std::string& lock_name) {
  ProcessFigures figures;
  // The iterator's own descriptor on /proc/self/fd is counted as well, the same each time.
  figures.descriptors = CountEntries("/proc/self/fd");
  figures.children = CountChildren();
  std::error_code error;
  // Without the test for an empty name, the path would be the lock folder itself, which would
  // count as a lock file.
  const bool system_lock =
      !lock_name.empty() &&
      std::filesystem::exists(std::filesystem::path(kLockFolder) / lock_name, error);
  figures.lock_files = CountEntries(own_lock_folder) + (system_lock ? 1 : 0);
  figures.sqlite = static_cast<std::size_t>(sqlite3_memory_used());
  const std::size_t in_use = mallinfo2().uordblks;
  // Both figures are unsigned, so a plain subtraction would wrap to a huge heap if SQLite's were
  // the larger.
  figures.heap = in_use > figures.sqlite ? in_use - figures.sqlite : 0;
  figures.resident = ResidentBytes();
  return figures;
}

std::string Describe(const ProcessFigures& figures) {
  return std::to_string(figures.descriptors) + " descriptors, " + std::to_string(figures.children) +
         " child processes, " + std::to_string(figures.lock_files) + " lock files, heap " +
         Kib(figures.heap) + " besides SQLite's " + Kib(figures.sqlite) + ", resident " +
         Kib(figures.resident);
}

}  // namespace pelmora::soak
