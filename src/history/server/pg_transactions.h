#pragma once
// How each of the shared history's statements on the server is run: in a transaction of its own,
// its failures told. For PgHistory's own files alone.

#include <utility>

#include "history/history_notices.h"
#include "history/server/pg_history.h"
#include "history/server/pq_connection.h"
#include "platform/cp1252.h"

namespace pelmora {

// A lookup as the statements that list lookups give it (id, time, registration, code, outcome,
// page count, desk: the first seven columns); the desk named only when it is another's.
inline HistoryLookup LookupAt(const server::Rows& rows, int row, const std::string& own_desk) {
  HistoryLookup lookup;
  lookup.id = rows.Int(row, 0);
  lookup.time = rows.Int(row, 1);
  lookup.registration = Utf8ToCp1252(rows.Text(row, 2));
  lookup.code = Utf8ToCp1252(rows.Text(row, 3));
  lookup.outcome = Utf8ToCp1252(rows.Text(row, 4));
  lookup.page_count = static_cast<int>(rows.Int(row, 5));
  std::string desk = Utf8ToCp1252(rows.Text(row, 6));
  if (desk != own_desk) lookup.desk = std::move(desk);
  return lookup;
}

template <typename Result, typename Work>
Result PgHistory::InTransaction(const char* begin, bool writing, Result failed, Work&& work) {
  try {
    try {
      connection_->Exec(begin);
    } catch (const server::ServerError& error) {
      // A connection left idle shows only now that the server restarted or dropped it; nothing was
      // done on it, so a new one is tried once before the server is counted as out of reach.
      if (!error.lost) throw;
      connection_.reset();
      if (!Connect(false)) return failed;
      connection_->Exec(begin);
    }
    Result result = work(*connection_);
    connection_->Exec("COMMIT");
    return result;
  } catch (const server::ServerError& error) {
    if (connection_ && connection_->Alive()) {
      try {
        connection_->Exec("ROLLBACK");
      } catch (const server::ServerError&) {
      }
    }
    Failed(error, writing);
    return failed;
  }
}

template <typename Result, typename Work>
Result PgHistory::Writing(Result failed, Work&& work) {
  if (!newer_ && !Connect(true) && !newer_) return failed;
  if (newer_) {
    if (!place_.kept_here) Tell(NotSavedNewerNotice(where_));
    return failed;
  }
  return InTransaction("BEGIN", true, std::move(failed), std::forward<Work>(work));
}

template <typename Result, typename Work>
Result PgHistory::Reading(Result failed, Work&& work) {
  if (!Connect(false)) return failed;
  // One snapshot: a lookup and its pages as they were together.
  return InTransaction("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", false, std::move(failed),
                       std::forward<Work>(work));
}

}  // namespace pelmora
