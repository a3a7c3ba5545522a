#pragma once
// The history kept in one SQLite file in the data folder, the default. The file holds UTF-8.
//
// Beyond the contract of HistoryStore:
// - A file that is not a database, or is found damaged, is renamed
//   history.sqlite.damaged-<time> (its write-ahead log beside it, under the same new name) and a
//   new history is started; the notice names both files.

#include <memory>
#include <string>

#include "history/history_store.h"
#include "history/shared_lookup.h"

struct sqlite3;

namespace pelmora {

namespace history_sql {
struct DatabaseError;
class Statement;
}  // namespace history_sql

class SqliteHistory final : public HistoryStore {
 public:
  // Opens `path`, making its folder and the database as needed.
  explicit SqliteHistory(std::string path, Notice notice = {});
  ~SqliteHistory() override;

  const std::string& Path() const { return path_; }

  // HistoryStore
  std::optional<LookupId> AddLookup(std::int64_t time, std::string_view registration,
                                    std::string_view code) override;
  bool SetOutcome(LookupId lookup, std::string_view outcome) override;
  std::optional<PageId> AddPage(LookupId lookup, std::string_view file) override;
  bool SetPageText(PageId page, std::string_view text) override;
  std::vector<HistoryLookup> List(LookupId before, int limit) override;
  std::vector<HistoryLookup> Search(std::string_view words, LookupId before, int limit) override;
  std::optional<HistoryLookup> LastLookup(std::string_view registration) override;
  std::vector<HistoryLookup> OldestFirst(LookupId after, int limit) override;
  std::optional<HistoryLookup> Get(LookupId lookup) override;
  bool Delete(LookupId lookup) override;

  // What a desk that shares its history on a server needs of its file (SharedHistory).
  // From here on each new lookup gets a key from `new_key`, and every write marks its lookup as
  // not yet sent.
  void ShareWith(std::function<std::string()> new_key) { new_key_ = std::move(new_key); }
  struct Unsent {
    LookupId id = 0;
    SharedLookup lookup;
  };
  // The lookups made before the file was shared get their keys and are marked to be sent, so that
  // the desk's whole history is on the server, where its searches and known answers read it.
  bool KeyEarlierLookups();
  // The server's history (its name) that the server ids kept here belong to; "" before any.
  std::string ServerHistory();
  // The server ids kept here are of `history` from now on. When it is another history than before
  // (another server, a database made anew), the ids of the one before mean nothing there: they are
  // forgotten, and every lookup of this desk is marked to be sent to this one.
  bool ShareInto(const std::string& history);
  // At most `limit` of the lookups written since they were last sent, oldest first.
  std::vector<Unsent> Unshared(int limit);
  // The lookup has been sent as Unshared() gave it; `server_id` is its id there.
  bool MarkShared(LookupId lookup, LookupId server_id);
  // A lookup's id on the server, and the lookup of this file sent as `server_id`.
  std::optional<LookupId> ServerId(LookupId lookup);
  std::optional<LookupId> LocalId(LookupId server_id);
  // The copy of the firm's lookups on the server (see FirmLookup), kept for when it is away.
  // Adds or brings up to date each of `lookups`; a text not known keeps the one the copy has.
  bool CopyFirmLookups(const std::vector<FirmLookup>& lookups);
  // Removes from the copy the lookups of `ids` (gone from the server).
  bool ForgetFirmLookups(const std::vector<LookupId>& ids);
  struct FirmCopyExtent {
    LookupId newest = 0;           // the highest server id copied; 0 with none
    std::int64_t newest_time = 0;  // its time
    std::int64_t count = 0;
  };
  std::optional<FirmCopyExtent> FirmCopy();
  // The ids copied, oldest first.
  std::optional<std::vector<LookupId>> FirmIds();
  // The newest lookup of `registration` in the copy.
  std::optional<HistoryLookup> FirmLastLookup(std::string_view registration);
  // When the server last answered this desk, kept across runs.
  bool SetReached(std::int64_t time);
  std::optional<std::int64_t> Reached();

  // The reads, of every lookup or of those that have not reached the server.
  enum class Rows { kAll, kNotOnServer };
  std::vector<HistoryLookup> List(LookupId before, int limit, Rows rows);
  std::vector<HistoryLookup> Search(std::string_view words, LookupId before, int limit, Rows rows);
  std::optional<HistoryLookup> LastLookup(std::string_view registration, Rows rows);
  std::vector<HistoryLookup> OldestFirst(LookupId after, int limit, Rows rows);

 private:
  using DatabaseError = history_sql::DatabaseError;
  using Statement = history_sql::Statement;
  struct Closer {
    void operator()(sqlite3* db) const;
  };

  bool Open(bool tell);
  void OpenFile();
  void MoveAside(const DatabaseError& error);
  void Failed(const DatabaseError& error);
  void Tell(const std::string& message) const;
  template <typename Result, typename Work>
  Result Writing(Result failed, Work&& work);
  template <typename Result, typename Work>
  Result Reading(Result failed, Work&& work);
  std::vector<HistoryLookup> Lookups(Statement& query);
  void IndexPageText(LookupId lookup);
  void MarkUnsent(LookupId lookup);

  std::string path_;
  Notice notice_;
  std::unique_ptr<sqlite3, Closer> db_;
  bool newer_ = false;                    // written by a newer version: left alone
  int files_started_ = 0;                 // new files begun after damage
  std::function<std::string()> new_key_;  // set while sharing
};

}  // namespace pelmora
