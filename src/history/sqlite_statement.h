#pragma once
// The SQLite layer the history's file is kept with: failures thrown as DatabaseError, statements
// with values bound, transactions that roll back unless committed. Used by the history's SQLite
// kind alone.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os_error.h"

namespace pelmora::history_sql {

struct DatabaseError {
  int code = SQLITE_ERROR;  // extended result code
  int system = 0;           // the system's error number of the failed call, 0 when none
  std::string words;        // SQLite's own words, UTF-8

  int Primary() const { return code & 0xFF; }
  bool Damage() const { return Primary() == SQLITE_CORRUPT || Primary() == SQLITE_NOTADB; }
  bool DiskFull() const {
    return Primary() == SQLITE_FULL || ClassifyWriteFailure(system) == WriteFailure::kDiskFull;
  }
  bool Unwritable() const {
    return Primary() == SQLITE_READONLY || ClassifyWriteFailure(system) == WriteFailure::kNoRight;
  }
};

[[noreturn]] void Throw(sqlite3* db, int code);
void Check(sqlite3* db, int code);
void Exec(sqlite3* db, const char* sql);

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    Check(db, sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr));
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, std::int64_t value) {
    Check(db_, sqlite3_bind_int64(statement_, index, value));
    return *this;
  }
  // Text as UTF-8; an empty text stays text, not NULL.
  Statement& Bind(int index, std::string_view utf8) {
    Check(db_, sqlite3_bind_text(statement_, index, utf8.empty() ? "" : utf8.data(),
                                 static_cast<int>(utf8.size()), SQLITE_TRANSIENT));
    return *this;
  }

  Statement& BindNull(int index) {
    Check(db_, sqlite3_bind_null(statement_, index));
    return *this;
  }

  // True with a row to read, false when done.
  bool Step() {
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    Throw(db_, result);
  }
  void Run() {
    while (Step()) {
    }
  }
  // Ready to run again, with new values bound.
  void Reset() { sqlite3_reset(statement_); }

  std::int64_t Int(int column) const { return sqlite3_column_int64(statement_, column); }
  bool Null(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
  std::string Text(int column) const {
    const auto* text = sqlite3_column_text(statement_, column);
    return text == nullptr
               ? std::string()
               : std::string(reinterpret_cast<const char*>(text),
                             static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

class Transaction {
 public:
  // A writer takes the lock at once, so that it waits for another writer here rather than fail
  // half-way through.
  Transaction(sqlite3* db, bool write) : db_(db) { Exec(db, write ? "BEGIN IMMEDIATE" : "BEGIN"); }
  ~Transaction() {
    // A failed COMMIT (a full disk) can leave the transaction open.
    if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void Commit() { Exec(db_, "COMMIT"); }

 private:
  sqlite3* db_;
};

}  // namespace pelmora::history_sql
