#pragma once
// The history of lookups: each call for a registration number, how it ended, the fax pages that
// answered it and the text read from each page. Kept in an SQLite file in the data folder
// (SqliteHistory), or shared by the desks of a firm on its PostgreSQL server (SharedHistory).
//
// What callers can count on, whichever kind keeps it:
// - Text in and out is Windows-1252, as everywhere in the core; page file paths are kept as the
//   bytes they are.
// - Nothing here throws. A write that cannot be done returns false or nothing, leaves the history
//   as it was before it, and the store tells why through its notice function: one Swedish
//   sentence per failure ("the disk is full", "the folder cannot be written to"). A store that
//   could not open its history tries again at the next write.
// - A history written by a newer version of the program is left untouched; nothing is saved in it.
// - Every write is one transaction, committed to disk before the call returns.
// - Use from one thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

using LookupId = std::int64_t;
using PageId = std::int64_t;

struct HistoryPage {
  PageId id = 0;
  int number = 0;  // 1 for the first page of its lookup
  std::string file;
  std::optional<std::string> text;  // none until the page has been read
};

struct HistoryLookup {
  LookupId id = 0;
  std::int64_t time = 0;  // seconds since 1970-01-01 UTC
  std::string registration;
  std::string code;
  std::string outcome;  // empty until the call has ended
  int page_count = 0;
  std::string desk;                // the computer that made it; empty for this one
  std::vector<HistoryPage> pages;  // filled by Get and OldestFirst alone
  // A shared history's answer given while its server was away, from what this desk knew of it:
  // when the server was last reached (seconds since 1970-01-01 UTC; 0 never). None otherwise.
  std::optional<std::int64_t> known_as_of;
};

// The history's file in the data folder: history.sqlite.
std::string HistoryFile();

class HistoryStore {
 public:
  // `notice` receives each message the user should see, Windows-1252.
  using Notice = std::function<void(std::string_view message)>;

  virtual ~HistoryStore() = default;

  // A new lookup, before its call is made; its id, or nothing when it could not be saved.
  virtual std::optional<LookupId> AddLookup(std::int64_t time, std::string_view registration,
                                            std::string_view code) = 0;
  // How the call ended, in the words the user saw.
  virtual bool SetOutcome(LookupId lookup, std::string_view outcome) = 0;
  // The next page of the lookup's answer, its file as received.
  virtual std::optional<PageId> AddPage(LookupId lookup, std::string_view file) = 0;
  // The text read from the page, once the reading has finished ("" when it found none).
  virtual bool SetPageText(PageId page, std::string_view text) = 0;

  // Lookups newest first (latest added first): at most `limit` of those before `before` in that
  // order, or from the newest with `before` 0. Without pages; empty when the history cannot be
  // read.
  virtual std::vector<HistoryLookup> List(LookupId before, int limit) = 0;
  // The same, of the lookups whose registration number or page text holds words beginning with
  // each of the `words` typed (blank-separated; case does not matter). No words: List.
  virtual std::vector<HistoryLookup> Search(std::string_view words, LookupId before, int limit) = 0;
  // The newest lookup of `registration` (exactly as typed), without pages; none when the history
  // holds none or cannot be read.
  virtual std::optional<HistoryLookup> LastLookup(std::string_view registration) = 0;
  // Oldest first: at most `limit` of the lookups after `after` in that order (from the oldest with
  // 0), each with its pages. Empty when there are no more or the history cannot be read.
  virtual std::vector<HistoryLookup> OldestFirst(LookupId after, int limit) = 0;
  // One lookup with its pages, first page first; each page's file can be opened here.
  virtual std::optional<HistoryLookup> Get(LookupId lookup) = 0;
  // Removes the lookup from the history and then its page files from the disk.
  virtual bool Delete(LookupId lookup) = 0;

  // Whether lookups of other computers are in it, each with its desk.
  virtual bool Shared() const { return false; }
  // A shared history: when this desk last had an answer from its server (seconds since 1970-01-01
  // UTC), kept across runs; none when it never has, or the history is not shared.
  virtual std::optional<std::int64_t> LastReached() const { return std::nullopt; }
  // A shared history: tries its server, if it may be tried now, and says in one sentence what keeps
  // the lookups from it (out of reach, a refused login, a refused setting); "" when nothing does,
  // or the history is not shared.
  virtual std::string ServerTrouble() { return ""; }

 protected:
  HistoryStore() = default;
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;
};

}  // namespace pelmora
