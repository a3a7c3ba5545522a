#pragma once
// What this process holds, as the soak counts it: open descriptors, child processes (zombies too),
// lock files of the modem line, and memory.

#include <cstddef>
#include <string>

namespace pelmora::soak {

struct ProcessFigures {
  std::size_t descriptors = 0;
  std::size_t children = 0;
  std::size_t lock_files = 0;
  std::size_t heap = 0;  // bytes malloc has handed out and not had back, SQLite's page cache aside
  std::size_t sqlite = 0;    // bytes SQLite holds, its page cache among them
  std::size_t resident = 0;  // resident set, for the record: the allocator keeps freed pages
};

// The figures now. Lock files: every file in `own_lock_folder` (the line's lock and the files it is
// made from), and the one named `lock_name` in the system's lock folder, where efax puts its own;
// none there for an empty `lock_name`.
ProcessFigures Measure(const std::string& own_lock_folder, const std::string& lock_name);

std::string Describe(const ProcessFigures& figures);

}  // namespace pelmora::soak
