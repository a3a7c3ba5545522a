// The reads a desk keeps its copy of the firm's lookups with: every column the copy keeps, the
// pages' text joined in their order, in one statement each.
#include "history/server/pg_history.h"
#include "history/server/pg_transactions.h"
#include "platform/cp1252.h"

namespace pelmora {

using server::Connection;
using server::Rows;
using server::Value;

namespace {

// Columns 0 to 6, in the order they are read by position. The trailing comma needs kFirmText or
// kNoFirmText after it, which supplies column 7 and the FROM.
constexpr const char* kFirmColumns =
    "SELECT l.id, l.time, l.registration, l.code, l.outcome, "
    "  (SELECT count(*) FROM pelmora.page p WHERE p.lookup = l.id), l.desk, ";
// Unread pages are skipped: with texts "A" on page 1 and "B" on page 3, the result is A, a blank
// line, B. When no page has text the column is NULL.
constexpr const char* kFirmText =
    "  (SELECT string_agg(p.text, E'\\n\\n' ORDER BY p.number) FROM pelmora.page p "
    "     WHERE p.lookup = l.id AND p.text IS NOT NULL) "
    "FROM pelmora.lookup l ";
// Holds column 7's place, so that Copied reads both forms alike. It cannot tell text not asked for
// from text not there.
constexpr const char* kNoFirmText = "NULL FROM pelmora.lookup l ";

std::vector<FirmLookup> Copied(const Rows& rows, const std::string& own_desk) {
  std::vector<FirmLookup> lookups;
  for (int row = 0; row < rows.Count(); ++row) {
    FirmLookup& firm = lookups.emplace_back();
    firm.lookup = LookupAt(rows, row, own_desk);
    if (!rows.Null(row, 7)) firm.text = Utf8ToCp1252(rows.Text(row, 7));
  }
  return lookups;
}

}  // namespace

// To go on, pass the last id received as `after`. A failed read gives no list at all, which keeps
// it apart from an empty list, meaning nothing follows.
PgHistory::FirmLookups PgHistory::FirmLookupsAfter(LookupId after, int limit) {
  return Reading(FirmLookups(), [&](Connection& db) -> FirmLookups {
    return Copied(
        db.Run((std::string(kFirmColumns) + kFirmText + "WHERE l.id > $1 ORDER BY l.id LIMIT $2")
                   .c_str(),
               {Value(after), Value(std::int64_t{limit})}),
        place_.desk);
  });
}

PgHistory::FirmLookups PgHistory::FirmLookupsSince(std::int64_t since, LookupId upto, int limit,
                                                   bool with_text) {
  return Reading(FirmLookups(), [&](Connection& db) -> FirmLookups {
    // The joined SQL is a temporary that lives until the whole expression is done, so its c_str()
    // is valid throughout Run. Ordering is by id, not time, so `limit` cuts off the lowest ids.
    return Copied(db.Run((std::string(kFirmColumns) + (with_text ? kFirmText : kNoFirmText) +
                          "WHERE l.time >= $1 AND l.id <= $2 ORDER BY l.id DESC LIMIT $3")
                             .c_str(),
                         {Value(since), Value(upto), Value(std::int64_t{limit})}),
                  place_.desk);
  });
}

std::optional<std::int64_t> PgHistory::FirmCount(LookupId upto) {
  return Reading(std::optional<std::int64_t>(), [&](Connection& db) -> std::optional<std::int64_t> {
    // An aggregate without GROUP BY gives one row even for an empty table, so row 0 is there to
    // read.
    return db.Run("SELECT count(*) FROM pelmora.lookup WHERE id <= $1", {Value(upto)}).Int(0, 0);
  });
}

std::optional<std::vector<LookupId>> PgHistory::FirmIds(LookupId upto) {
  using Ids = std::optional<std::vector<LookupId>>;
  return Reading(Ids(), [&](Connection& db) -> Ids {
    std::vector<LookupId> ids;
    // No limit applies here: each id up to `upto` is held in memory at once. Deleted lookups leave
    // gaps, such as 1, 2, 4.
    Rows rows = db.Run("SELECT id FROM pelmora.lookup WHERE id <= $1 ORDER BY id", {Value(upto)});
    for (int row = 0; row < rows.Count(); ++row) ids.push_back(rows.Int(row, 0));
    return ids;
  });
}

}  // namespace pelmora
