/*
 * Turns SQLite's result codes into thrown DatabaseErrors, so that callers need not test each call.
 */
#include "history/sqlite_statement.h"

namespace pelmora::history_sql {

[[noreturn]] void Throw(sqlite3* db, int code) {
  DatabaseError error;
  error.code = code;
  // Without a connection only the code's general text can be had.
  if (db != nullptr) {
    error.system = sqlite3_system_errno(db);
    error.words = sqlite3_errmsg(db);
  } else {
    error.words = sqlite3_errstr(code);
  }
  throw error;
}

void Check(sqlite3* db, int code) {
  if (code != SQLITE_OK) Throw(db, code);
}

void Exec(sqlite3* db, const char* sql) {
  Check(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr));
}

}  // namespace pelmora::history_sql
