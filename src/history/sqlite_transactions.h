#pragma once
// How each of the history file's reads and writes is run: in a transaction of its own, its
// failures told (the file set aside when found damaged). For the SQLite kind's own files alone.

#include "history/history_notices.h"
#include "history/sqlite_history.h"
#include "history/sqlite_statement.h"
#include "platform/cp1252.h"

namespace pelmora {

template <typename Result, typename Work>
Result SqliteHistory::Writing(Result failed, Work&& work) {
  if (newer_) {
    Tell(NotSavedNewerNotice(Utf8ToCp1252(path_)));
    return failed;
  }
  if (!db_ && !Open(true)) return failed;
  try {
    history_sql::Transaction transaction(db_.get(), true);
    Result result = work(db_.get());
    transaction.Commit();
    return result;
  } catch (const DatabaseError& error) {
    Failed(error);
    return failed;
  }
}

template <typename Result, typename Work>
Result SqliteHistory::Reading(Result failed, Work&& work) {
  // A history that could not be opened has said so already; reading it says nothing more.
  if (newer_ || (!db_ && !Open(false))) return failed;
  try {
    // One snapshot: a lookup and its pages as they were together.
    history_sql::Transaction transaction(db_.get(), false);
    Result result = work(db_.get());
    transaction.Commit();
    return result;
  } catch (const DatabaseError& error) {
    if (error.Damage()) {
      MoveAside(error);
    } else {
      Tell(NotReadNotice(Utf8ToCp1252(error.words)));
    }
    return failed;
  }
}

}  // namespace pelmora
