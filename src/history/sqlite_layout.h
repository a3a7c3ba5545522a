#pragma once
// The layout of the history's SQLite file, one step per version: PRAGMA user_version tells the
// file's; each step takes a file of one version to the next.

#include <sqlite3.h>

namespace pelmora::history_sql {

// The version this program writes.
int LayoutVersion();
// Takes a file of `version` to version + 1, inside the caller's transaction. Throws DatabaseError.
void UpgradeFrom(sqlite3* db, int version);

}  // namespace pelmora::history_sql
