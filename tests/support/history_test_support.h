#pragma once
// What the history's tests share: the notices a store gave, and the registration numbers of a list.

#include <string>
#include <string_view>
#include <vector>

#include "history/history_store.h"

namespace pelmora::test_support {

// The store with its notices kept for the test to read.
struct Notices {
  std::vector<std::string> said;
  HistoryStore::Notice Sink() {
    return [this](std::string_view message) { said.emplace_back(message); };
  }
  std::string All() const {
    std::string all;
    for (const std::string& message : said) all += message + "\n";
    return all;
  }
};

inline std::vector<std::string> Registrations(const std::vector<HistoryLookup>& lookups) {
  std::vector<std::string> registrations;
  for (const HistoryLookup& lookup : lookups) registrations.push_back(lookup.registration);
  return registrations;
}

}  // namespace pelmora::test_support
