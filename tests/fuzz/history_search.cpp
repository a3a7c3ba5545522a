// The history's search, for any bytes typed into the search field: lookups or none, never an
// error, newest first, within the limit; and typing more words never finds more.
// Input: the words typed, Windows-1252.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "history_store_folder.h"

using namespace pelmora;
using namespace pelmora::fuzz;

namespace {

constexpr int kLimit = 50;

// A few lookups whose words hold what the query language would read as its own: quotes,
// operators, a column name, letters of the code page, digits.
const std::set<LookupId>& Lookups() {
  static const std::set<LookupId> ids = [] {
    HistoryStore& store = FuzzHistory();
    const struct {
      const char* registration;
      const char* text;
    } lookups[] = {
        {"ABC123", "Fordon ABC 123\nStatus: I trafik\nF\xE4rg: BL\xC5"},
        {"\xC5\xC4\xD6 987", "\"Citat\" och NEAR(a b) OR NOT AND * ^ registration:x"},
        {"XYZ 12A",
         "\x80 100 \x96 caf\xE9 na\xEFve stra\xDF"
         "e\n\n"},
    };
    std::set<LookupId> added;
    for (const auto& lookup : lookups) {
      const std::optional<LookupId> id = store.AddLookup(1'800'000'000, lookup.registration, "1");
      const std::optional<PageId> page = id ? store.AddPage(*id, "/f/p.001") : std::nullopt;
      if (!page || !store.SetPageText(*page, lookup.text)) std::abort();
      added.insert(*id);
    }
    return added;
  }();
  return ids;
}

std::vector<LookupId> Found(std::string_view typed) {
  std::vector<LookupId> found;
  for (const HistoryLookup& lookup : FuzzHistory().Search(typed, 0, kLimit)) {
    found.push_back(lookup.id);
  }
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::set<LookupId>& ids = Lookups();
  const std::string_view typed(reinterpret_cast<const char*>(data), size);
  const std::vector<LookupId> found = Found(typed);
  if (!std::is_sorted(found.rbegin(), found.rend()) ||
      std::adjacent_find(found.begin(), found.end()) != found.end() ||
      found.size() > static_cast<std::size_t>(kLimit)) {
    std::abort();
  }
  for (const LookupId id : found) {
    if (!ids.contains(id)) std::abort();
  }
  // Each word narrows the search: the typed words find no lookup the first word alone does not.
  const std::size_t start = std::min(typed.find_first_not_of(" \t\r\n"), typed.size());
  const std::size_t end = std::min(typed.find_first_of(" \t\r\n", start), typed.size());
  const std::vector<LookupId> first = Found(typed.substr(0, end));
  for (const LookupId id : found) {
    if (std::find(first.begin(), first.end(), id) == first.end()) std::abort();
  }
  return 0;
}
