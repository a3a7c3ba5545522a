// A shared desk's copy of the firm's lookups, in its own file beside the desk's own lookups: what
// the known answer and the question before calling again read while the server is away. The copy
// is kept by the server's ids; the desk's own lookups are in it too, as the server has them.
#include <sqlite3.h>

#include "history/sqlite_history.h"
#include "history/sqlite_statement.h"
#include "history/sqlite_transactions.h"

namespace pelmora {

using history_sql::Statement;

// Keyed by the server's id, so copying the same lookups again, as the overlapping passes of
// CopyFirm do, updates rows instead of doubling them. An empty batch counts as success without a
// write being opened; false makes CopyFirm stop the pass.
bool SqliteHistory::CopyFirmLookups(const std::vector<FirmLookup>& lookups) {
  if (lookups.empty()) return true;
  return Writing(false, [&](sqlite3* db) {
    // Only what changed is written: a lookup the server gives again as it was leaves the file as
    // it is.
    Statement copy(db,
                   "INSERT INTO firm_lookup (id, time, registration, code, outcome, page_count, "
                   "  desk, text) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
                   "ON CONFLICT (id) DO UPDATE SET time = excluded.time, "
                   "  registration = excluded.registration, code = excluded.code, "
                   "  outcome = excluded.outcome, page_count = excluded.page_count, "
                   "  desk = excluded.desk, text = coalesce(excluded.text, firm_lookup.text) "
                   "WHERE (time, registration, code, outcome, page_count, desk) IS NOT "
                   "  (excluded.time, excluded.registration, excluded.code, excluded.outcome, "
                   "   excluded.page_count, excluded.desk) "
                   "  OR (excluded.text IS NOT NULL AND excluded.text IS NOT firm_lookup.text)");
    for (const FirmLookup& firm : lookups) {
      const HistoryLookup& lookup = firm.lookup;
      copy.Bind(1, lookup.id)
          .Bind(2, lookup.time)
          .Bind(3, Cp1252ToUtf8(lookup.registration))
          .Bind(4, Cp1252ToUtf8(lookup.code))
          .Bind(5, Cp1252ToUtf8(lookup.outcome))
          .Bind(6, std::int64_t{lookup.page_count})
          .Bind(7, Cp1252ToUtf8(lookup.desk));
      // No text here means not known, which differs from an empty one: NULL lets the coalesce
      // above keep the text copied earlier, as when SharedHistory::Copy hands over a lookup
      // without it.
      if (firm.text) {
        copy.Bind(8, Cp1252ToUtf8(*firm.text));
      } else {
        copy.BindNull(8);
      }
      copy.Run();
      // SQLite takes no new bindings on a statement that has been stepped until it is reset.
      copy.Reset();
    }
    return true;
  });
}

// An id the copy does not hold deletes nothing and is no failure, so SharedHistory::Delete may
// pass a lookup that was never copied.
bool SqliteHistory::ForgetFirmLookups(const std::vector<LookupId>& ids) {
  if (ids.empty()) return true;
  return Writing(false, [&](sqlite3* db) {
    Statement forget(db, "DELETE FROM firm_lookup WHERE id = ?1");
    for (const LookupId id : ids) {
      forget.Bind(1, id).Run();
      forget.Reset();
    }
    return true;
  });
}

// CopyFirm holds the count against the server's up to the same newest id: with 3, 5 and 9 here the
// extent is 3 lookups up to 9, and a server count of 4 sends it to compare the ids.
std::optional<SqliteHistory::FirmCopyExtent> SqliteHistory::FirmCopy() {
  return Reading(std::optional<FirmCopyExtent>(), [](sqlite3* db) -> std::optional<FirmCopyExtent> {
    FirmCopyExtent extent;
    // max(id) over an empty table is NULL; as 0 it makes CopyFirm skip the comparison and start
    // from the server's first lookup.
    Statement count(db, "SELECT count(*), coalesce(max(id), 0) FROM firm_lookup");
    if (count.Step()) {
      extent.count = count.Int(0);
      extent.newest = count.Int(1);
    }
    // The time of the highest id, which need not be the latest time in the table.
    Statement newest(db, "SELECT time FROM firm_lookup WHERE id = ?1");
    newest.Bind(1, extent.newest);
    if (newest.Step()) extent.newest_time = newest.Int(0);
    return extent;
  });
}

std::optional<std::vector<LookupId>> SqliteHistory::FirmIds() {
  return Reading(std::optional<std::vector<LookupId>>(),
                 [](sqlite3* db) -> std::optional<std::vector<LookupId>> {
                   std::vector<LookupId> ids;
                   // std::set_difference in CopyFirm needs ascending ids: 1, 2, 4 here against 1,
                   // 3, 4 there gives 2 as gone and 3 as missing, and copying resumes after 2.
                   Statement query(db, "SELECT id FROM firm_lookup ORDER BY id");
                   while (query.Step()) ids.push_back(query.Int(0));
                   return ids;
                 });
}

// Newest by the server's id, not by time. The id is returned as the server's, above 0, and the
// pages' text is not read.
std::optional<HistoryLookup> SqliteHistory::FirmLastLookup(std::string_view registration) {
  return Reading(std::optional<HistoryLookup>(), [&](sqlite3* db) -> std::optional<HistoryLookup> {
    Statement query(db,
                    "SELECT id, time, registration, code, outcome, page_count, desk "
                    "FROM firm_lookup WHERE registration = ?1 ORDER BY id DESC LIMIT 1");
    // Converted as CopyFirmLookups does when storing, or a number with letters outside ASCII would
    // not match.
    query.Bind(1, Cp1252ToUtf8(registration));
    if (!query.Step()) return std::nullopt;
    HistoryLookup lookup;
    lookup.id = query.Int(0);
    lookup.time = query.Int(1);
    lookup.registration = Utf8ToCp1252(query.Text(2));
    lookup.code = Utf8ToCp1252(query.Text(3));
    lookup.outcome = Utf8ToCp1252(query.Text(4));
    lookup.page_count = static_cast<int>(query.Int(5));
    lookup.desk = Utf8ToCp1252(query.Text(6));
    return lookup;
  });
}

// Written at the end of a whole pass only, so the time on file can lag behind the one
// SharedHistory holds in memory.
bool SqliteHistory::SetReached(std::int64_t time) {
  return Writing(false, [&](sqlite3* db) {
    Statement(db, "UPDATE sharing SET reached = ?1").Bind(1, time).Run();
    return true;
  });
}

std::optional<std::int64_t> SqliteHistory::Reached() {
  return Reading(std::optional<std::int64_t>(), [](sqlite3* db) -> std::optional<std::int64_t> {
    // Without the condition a NULL would read as 0, a time in 1970, instead of as never reached.
    Statement query(db, "SELECT reached FROM sharing WHERE reached IS NOT NULL");
    if (!query.Step()) return std::nullopt;
    return query.Int(0);
  });
}

}  // namespace pelmora
