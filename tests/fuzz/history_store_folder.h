#pragma once
// A history for a fuzz target: one store in a folder of its own in memory where the system has
// one, kept for the whole run and removed at its end. Any notice the store gives is a finding.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "history/sqlite_history.h"

namespace pelmora::fuzz {

inline HistoryStore& FuzzHistory() {
  static std::string folder;
  static const std::unique_ptr<HistoryStore> store = [] {
    // Every write is synced: in memory that costs nothing.
    const std::filesystem::path shm = "/dev/shm";
    std::string pattern =
        ((std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path()) /
         "history-fuzz-XXXXXX")
            .string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
    std::atexit([] { std::filesystem::remove_all(folder); });
    return std::make_unique<SqliteHistory>(folder + "/history.sqlite",
                                           [](std::string_view) { std::abort(); });
  }();
  return *store;
}

}  // namespace pelmora::fuzz
