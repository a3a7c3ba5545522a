#pragma once
// The history a desk shares with the firm's other desks on a PostgreSQL server, as the session
// uses it when [History] Server is set.
//
// Beyond the contract of HistoryStore:
// - Every write goes first into this desk's SQLite file (the durable record, marked as not yet
//   sent) and then to the server. What could not be sent is sent when the server answers again
//   (at the next write or read that may try it),
//   each lookup once: the server knows it by the key this desk gave it.
// - Reads show the server's lookups (every desk's, with the desk that made each) and, before them,
//   this desk's that have not reached the server. While the server cannot be reached, this desk's
//   file alone.
// - Ids: the server's lookups and pages have their ids there (above 0); those of this desk's file
//   are given below 0, and stay valid whether or not the lookup has been sent since.
// - The server unreachable is told once ("Den gemensamma historiken kan inte n\xE5s ..."), and not
//   again until it has been reached in between. After a failure it is not tried again for
//   `retry_after`, so that a dead server holds up no call and no keystroke.
// - The desk keeps a copy of the firm's lookups (each desk's, as the server has them, with their
//   outcome, page count and text), brought up to date whenever the server answers (the texts and
//   the lookups deleted there at most every `retry_after`), and the time it last answered. While
//   the server is away the newest lookup of a number comes from that copy or from the desk's own,
//   whichever is newer, marked with how old the copy is (known_as_of).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "history/history_store.h"
#include "history/server/pg_history.h"
#include "history/sqlite_history.h"

namespace pelmora {

class SharedHistory final : public HistoryStore {
 public:
  SharedHistory(std::string local_path, PgHistory::Place place, Notice notice = {},
                std::chrono::seconds retry_after = std::chrono::seconds(30));
  ~SharedHistory() override;

  // Sends what has not been sent, if the server may be tried now. Each write does it too.
  void Share();
  // Whether the server was reached by the last call that tried it.
  bool Online() const { return !offline_since_; }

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
  bool Shared() const override { return true; }
  std::optional<std::int64_t> LastReached() const override { return reached_; }
  std::string ServerTrouble() override;

 private:
  bool MayTry() const;
  void SendUnsent();
  // After a call to the server: whether it answered, noting the change either way.
  bool Answered();
  std::optional<LookupId> Local(LookupId lookup);
  // Brings the copy of the firm's lookups up to date, when it is due (shared_history_copy.cpp).
  void KeepCopy();
  void CopyFirm(bool whole);
  // The lookups the server gave, into the copy.
  void Copy(const std::optional<HistoryLookup>& lookup);
  std::vector<HistoryLookup> Merged(
      LookupId before, int limit,
      const std::function<std::vector<HistoryLookup>(LookupId, int, SqliteHistory::Rows)>& local,
      const std::function<std::vector<HistoryLookup>(LookupId, int)>& server);

  Notice notice_;
  SqliteHistory local_;
  PgHistory server_;
  std::chrono::seconds retry_after_;
  std::optional<std::chrono::steady_clock::time_point> offline_since_;
  bool told_offline_ = false;  // since the server last answered
  bool sharing_ = false;
  std::optional<std::int64_t> reached_;  // when the server last answered, system time
  std::optional<std::chrono::steady_clock::time_point> copied_at_;
  bool copying_ = false;
  bool earlier_keyed_ = false;
  std::string server_history_;  // whose ids this desk's file keeps  // the lookups made before
                                // sharing began are marked to be sent
  std::string last_told_;       // of the server's other notices, so that a repeat is not told
};

}  // namespace pelmora
