// What the shared history needs of this desk's file: the lookups not yet sent, whole, and the
// record of what has been. A lookup is marked as sent only after the server has committed it; a
// lookup sent again after a crash in between is the same lookup there, by its key.
#include <sqlite3.h>

#include "history/sqlite_history.h"
#include "history/sqlite_statement.h"
#include "history/sqlite_transactions.h"

namespace pelmora {

using history_sql::Statement;

// Fills in share_key where it is NULL, so a second run finds nothing left to key and returns true
// without writing. Without new_key_ there are no keys to give, and it returns false.
bool SqliteHistory::KeyEarlierLookups() {
  if (!new_key_) return false;
  const std::vector<LookupId> earlier = Reading(std::vector<LookupId>(), [](sqlite3* db) {
    std::vector<LookupId> ids;
    Statement query(db, "SELECT id FROM lookup WHERE share_key IS NULL ORDER BY id");
    while (query.Step()) ids.push_back(query.Int(0));
    return ids;
  });
  if (earlier.empty()) return true;
  return Writing(false, [&](sqlite3* db) {
    Statement key(db, "UPDATE lookup SET share_key = ?2, unshared = 1 WHERE id = ?1");
    Statement images(db, "UPDATE page SET image_unsent = 1 WHERE lookup = ?1");
    for (const LookupId id : earlier) {
      key.Bind(1, id).Bind(2, new_key_()).Run();
      // A statement that has run takes no new values until it is reset; the next Bind would throw.
      key.Reset();
      images.Bind(1, id).Run();
      images.Reset();
    }
    return true;
  });
}

// An empty string means no history has been named yet, as in the row the layout starts with; a
// failed read gives the same.
std::string SqliteHistory::ServerHistory() {
  return Reading(std::string(), [](sqlite3* db) {
    Statement query(db, "SELECT server_history FROM sharing");
    return query.Step() ? query.Text(0) : std::string();
  });
}

bool SqliteHistory::ShareInto(const std::string& history) {
  return Writing(false, [&](sqlite3* db) {
    // The pages go first: both updates pick lookups by their server_id, and the next one clears
    // it, after which this one would find none. Lookups with a key but no server_id match neither
    // and keep their marks.
    Statement(db,
              "UPDATE page SET image_unsent = 1 WHERE lookup IN "
              "(SELECT id FROM lookup WHERE share_key IS NOT NULL AND server_id IS NOT NULL)")
        .Run();
    Statement(db,
              "UPDATE lookup SET server_id = NULL, unshared = 1 "
              "WHERE share_key IS NOT NULL AND server_id IS NOT NULL")
        .Run();
    // The copy of the other history's lookups is of no use here.
    Statement(db, "DELETE FROM firm_lookup").Run();
    // Relies on the row the layout put into sharing: on an empty table an UPDATE would store
    // nothing.
    Statement(db, "UPDATE sharing SET server_history = ?1").Bind(1, history).Run();
    return true;
  });
}

// With lookups 3, 5 and 9 marked and a limit of 2, this gives 3 and 5; once MarkShared has cleared
// those, the next call gives 9.
std::vector<SqliteHistory::Unsent> SqliteHistory::Unshared(int limit) {
  return Reading(std::vector<Unsent>(), [&](sqlite3* db) {
    std::vector<Unsent> unsent;
    Statement lookups(db,
                      "SELECT id, share_key, time, registration, code, outcome FROM lookup "
                      "WHERE unshared = 1 ORDER BY id LIMIT ?1");
    lookups.Bind(1, std::int64_t{limit});
    Statement pages(db,
                    "SELECT number, file, text, image_unsent FROM page WHERE lookup = ?1 "
                    "ORDER BY number");
    while (lookups.Step()) {
      Unsent& one = unsent.emplace_back();
      one.id = lookups.Int(0);
      one.lookup.key = lookups.Text(1);
      one.lookup.time = lookups.Int(2);
      one.lookup.registration = Utf8ToCp1252(lookups.Text(3));
      one.lookup.code = Utf8ToCp1252(lookups.Text(4));
      one.lookup.outcome = Utf8ToCp1252(lookups.Text(5));
      pages.Bind(1, one.id);
      while (pages.Step()) {
        SharedLookup::Page& page = one.lookup.pages.emplace_back();
        page.number = static_cast<int>(pages.Int(0));
        page.file = pages.Text(1);
        // Set only when not NULL, since Text() would turn NULL into an empty string.
        if (!pages.Null(2)) page.text = Utf8ToCp1252(pages.Text(2));
        page.with_image = pages.Int(3) != 0;
      }
      pages.Reset();
    }
    return unsent;
  });
}

bool SqliteHistory::MarkShared(LookupId lookup, LookupId server_id) {
  return Writing(false, [&](sqlite3* db) {
    Statement(db, "UPDATE lookup SET server_id = ?2, unshared = 0 WHERE id = ?1")
        .Bind(1, lookup)
        .Bind(2, server_id)
        .Run();
    // Unshared() hands image_unsent on as with_image, so once it is cleared, a later sending of
    // this lookup has with_image false for these pages.
    Statement(db, "UPDATE page SET image_unsent = 0 WHERE lookup = ?1").Bind(1, lookup).Run();
    return true;
  });
}

std::optional<LookupId> SqliteHistory::ServerId(LookupId lookup) {
  return Reading(std::optional<LookupId>(), [&](sqlite3* db) -> std::optional<LookupId> {
    // Int() reads NULL as 0, so a lookup without a server id is left out here rather than answered
    // with 0.
    Statement query(db, "SELECT server_id FROM lookup WHERE id = ?1 AND server_id IS NOT NULL");
    query.Bind(1, lookup);
    if (!query.Step()) return std::nullopt;
    return query.Int(0);
  });
}

std::optional<LookupId> SqliteHistory::LocalId(LookupId server_id) {
  return Reading(std::optional<LookupId>(), [&](sqlite3* db) -> std::optional<LookupId> {
    // NULL equals nothing in SQL, so lookups without a server id never match.
    Statement query(db, "SELECT id FROM lookup WHERE server_id = ?1");
    query.Bind(1, server_id);
    if (!query.Step()) return std::nullopt;
    return query.Int(0);
  });
}

}  // namespace pelmora
