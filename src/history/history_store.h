#pragma once
// The history of lookups: each call for a registration number, how it ended, the fax pages that
// answered it and the text read from each page, kept in an SQLite database in the data folder.
//
// What callers can count on:
// - Text in and out is Windows-1252, as everywhere in the core; the database holds UTF-8. Page
//   file paths are kept as the bytes they are.
// - Nothing here throws. A write that cannot be done returns false or nothing, leaves the
//   database as it was before it, and the store tells why through its notice function: one
//   Swedish sentence per failure ("the disk is full", "the folder cannot be written to"). A
//   store that could not open its file tries again at the next write.
// - A file that is not a database, or is found damaged, is renamed
//   history.sqlite.damaged-<time> (its write-ahead log beside it, under the same new name) and a
//   new history is started; the notice names both files.
// - A database written by a newer version of the program is left untouched; nothing is saved.
// - Every write is one transaction, committed to disk before the call returns.
// - Use from one thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace pelmora {

namespace history_sql {
struct DatabaseError;
class Statement;
}  // namespace history_sql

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
  std::vector<HistoryPage> pages;  // filled by Get alone
};

// The history's file in the data folder: history.sqlite.
std::string HistoryFile();

class HistoryStore {
 public:
  // `notice` receives each message the user should see, Windows-1252.
  using Notice = std::function<void(std::string_view message)>;

  // Opens `path`, making its folder and the database as needed.
  explicit HistoryStore(std::string path, Notice notice = {});
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  const std::string& Path() const { return path_; }

  // A new lookup, before its call is made; its id, or nothing when it could not be saved.
  std::optional<LookupId> AddLookup(std::int64_t time, std::string_view registration,
                                    std::string_view code);
  // How the call ended, in the words the user saw.
  bool SetOutcome(LookupId lookup, std::string_view outcome);
  // The next page of the lookup's answer, its file as received.
  std::optional<PageId> AddPage(LookupId lookup, std::string_view file);
  // The text read from the page, once the reading has finished ("" when it found none).
  bool SetPageText(PageId page, std::string_view text);

  // Lookups newest first (latest added first): at most `limit` of those added before `before`,
  // or of all with `before` 0. Without pages; empty when the history cannot be read.
  std::vector<HistoryLookup> List(LookupId before, int limit);
  // The same, of the lookups whose registration number or page text holds words beginning with
  // each of the `words` typed (blank-separated; case does not matter). No words: List.
  std::vector<HistoryLookup> Search(std::string_view words, LookupId before, int limit);
  // The newest lookup of `registration` (exactly as typed), without pages; none when the history
  // holds none or cannot be read.
  std::optional<HistoryLookup> LastLookup(std::string_view registration);
  // Oldest first: at most `limit` of the lookups added after `after` (all with 0), each with its
  // pages. Empty when there are no more or the history cannot be read.
  std::vector<HistoryLookup> OldestFirst(LookupId after, int limit);
  // One lookup with its pages, first page first.
  std::optional<HistoryLookup> Get(LookupId lookup);
  // Removes the lookup from the history and then its page files from the disk.
  bool Delete(LookupId lookup);

 private:
  using DatabaseError = history_sql::DatabaseError;
  using Statement = history_sql::Statement;
  struct Closer {
    void operator()(sqlite3* db) const;
  };

  bool Open(bool tell);
  void OpenFile();
  void Upgrade();
  void MoveAside(const DatabaseError& error);
  void Failed(const DatabaseError& error);
  void Tell(const std::string& message) const;
  template <typename Result, typename Work>
  Result Writing(Result failed, Work&& work);
  template <typename Result, typename Work>
  Result Reading(Result failed, Work&& work);
  std::vector<HistoryLookup> Lookups(Statement& query);
  void IndexPageText(LookupId lookup);

  std::string path_;
  Notice notice_;
  std::unique_ptr<sqlite3, Closer> db_;
  bool newer_ = false;     // written by a newer version: left alone
  int files_started_ = 0;  // new files begun after damage
};

}  // namespace pelmora
