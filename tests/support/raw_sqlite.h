#pragma once
// A plain SQLite connection to a history file, beside the store, to see what it left there.

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelmora::test_support {

class RawDatabase {
 public:
  explicit RawDatabase(const std::string& path) {
    EXPECT_EQ(SQLITE_OK, sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr));
  }
  ~RawDatabase() { sqlite3_close(db_); }

  // The first column of each row the statement gives, as text; "error: ..." when it fails.
  std::vector<std::string> Column(const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      return {"error: " + std::string(sqlite3_errmsg(db_))};
    }
    int result;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(statement, 0);
      rows.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
    }
    if (result != SQLITE_DONE) rows.push_back("error: " + std::string(sqlite3_errmsg(db_)));
    sqlite3_finalize(statement);
    return rows;
  }
  // How SQLite would run `sql`: the detail of each step of its plan.
  std::string Plan(const std::string& sql) {
    std::string plan;
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db_, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1,
                                            &statement, nullptr));
    while (sqlite3_step(statement) == SQLITE_ROW) {
      plan += reinterpret_cast<const char*>(sqlite3_column_text(statement, 3));
      plan += "\n";
    }
    sqlite3_finalize(statement);
    return plan;
  }
  std::string One(const std::string& sql) {
    const std::vector<std::string> rows = Column(sql);
    return rows.empty() ? "(no row)" : rows.front();
  }
  // Both checks SQLite has, the file's structure and the word index against its rows, and that
  // the index has a row for every lookup and none for a lookup that is not there.
  std::string Integrity() {
    const std::string structure = One("PRAGMA integrity_check");
    if (structure != "ok") return structure;
    const std::vector<std::string> index =
        Column("INSERT INTO lookup_words (lookup_words) VALUES ('integrity-check')");
    if (!index.empty()) return index.front();
    const std::string unindexed =
        One("SELECT count(*) FROM lookup WHERE id NOT IN (SELECT rowid FROM lookup_words)");
    const std::string stray =
        One("SELECT count(*) FROM lookup_words WHERE rowid NOT IN (SELECT id FROM lookup)");
    if (unindexed != "0" || stray != "0") {
      return unindexed + " lookups not indexed, " + stray + " index rows without a lookup";
    }
    return "ok";
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace pelmora::test_support
