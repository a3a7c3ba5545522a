// The history file's reads: the lookups newest first, a page at a time, the search of their words,
// a registration's last lookup, the lookups oldest first with their pages (for the export and the
// sharing), and one lookup whole.
#include <sqlite3.h>

#include <climits>

#include "history/history_words.h"
#include "history/sqlite_history.h"
#include "history/sqlite_statement.h"
#include "history/sqlite_transactions.h"
#include "platform/cp1252.h"

namespace pelmora {

using history_sql::Statement;

std::vector<HistoryLookup> SqliteHistory::Lookups(Statement& query) {
  std::vector<HistoryLookup> lookups;
  while (query.Step()) {
    HistoryLookup& lookup = lookups.emplace_back();
    lookup.id = query.Int(0);
    lookup.time = query.Int(1);
    lookup.registration = Utf8ToCp1252(query.Text(2));
    lookup.code = Utf8ToCp1252(query.Text(3));
    lookup.outcome = Utf8ToCp1252(query.Text(4));
    lookup.page_count = static_cast<int>(query.Int(5));
  }
  return lookups;
}

namespace {

// The full-text query for words typed by the user (Windows-1252): each blank-separated piece a
// phrase that matches words beginning so, all of them required. The index's own tokenizer splits a
// piece further ("ABC-123" becomes "abc" followed by "123"), and quoting keeps the query language's
// operators and punctuation from being read as such. Empty when nothing searchable was typed.
std::string SearchQuery(std::string_view typed) {
  std::string query;
  for (const std::string_view piece : SearchPieces(typed)) {
    if (!query.empty()) query += ' ';
    query += '"';
    for (const char c : Cp1252ToUtf8(piece)) {
      query += c;
      if (c == '"') query += '"';
    }
    query += "\"*";
  }
  return query;
}

constexpr const char* kLookupColumns =
    "lookup.id, lookup.time, lookup.registration, lookup.code, lookup.outcome, "
    "(SELECT count(*) FROM page WHERE page.lookup = lookup.id)";

// A page from its id, number, file and text, read from `column` on.
HistoryPage PageAt(const Statement& row, int column) {
  HistoryPage page;
  page.id = row.Int(column);
  page.number = static_cast<int>(row.Int(column + 1));
  page.file = row.Text(column + 2);
  if (!row.Null(column + 3)) page.text = Utf8ToCp1252(row.Text(column + 3));
  return page;
}

std::int64_t Before(LookupId before) {
  return before > 0 ? before : INT64_MAX;
}

// The condition on `lookup` that picks `rows`.
std::string Picking(SqliteHistory::Rows rows) {
  return rows == SqliteHistory::Rows::kAll
             ? ""
             : " AND lookup.share_key IS NOT NULL AND lookup.server_id IS NULL";
}

}  // namespace

std::vector<HistoryLookup> SqliteHistory::List(LookupId before, int limit) {
  return List(before, limit, Rows::kAll);
}

std::vector<HistoryLookup> SqliteHistory::List(LookupId before, int limit, Rows rows) {
  return Reading(std::vector<HistoryLookup>(), [&](sqlite3* db) {
    Statement query(db, (std::string("SELECT ") + kLookupColumns + " FROM lookup WHERE id < ?1" +
                         Picking(rows) + " ORDER BY id DESC LIMIT ?2")
                            .c_str());
    query.Bind(1, Before(before)).Bind(2, std::int64_t{limit});
    return Lookups(query);
  });
}

std::vector<HistoryLookup> SqliteHistory::Search(std::string_view words, LookupId before,
                                                 int limit) {
  return Search(words, before, limit, Rows::kAll);
}

std::vector<HistoryLookup> SqliteHistory::Search(std::string_view words, LookupId before, int limit,
                                                 Rows rows) {
  const std::string query_text = SearchQuery(words);
  if (query_text.empty()) return List(before, limit, rows);
  return Reading(std::vector<HistoryLookup>(), [&](sqlite3* db) {
    Statement query(db, (std::string("SELECT ") + kLookupColumns +
                         " FROM lookup_words JOIN lookup ON lookup.id = lookup_words.rowid"
                         " WHERE lookup_words MATCH ?1 AND lookup_words.rowid < ?2" +
                         Picking(rows) + " ORDER BY lookup_words.rowid DESC LIMIT ?3")
                            .c_str());
    query.Bind(1, query_text).Bind(2, Before(before)).Bind(3, std::int64_t{limit});
    return Lookups(query);
  });
}

std::optional<HistoryLookup> SqliteHistory::LastLookup(std::string_view registration) {
  return LastLookup(registration, Rows::kAll);
}

std::optional<HistoryLookup> SqliteHistory::LastLookup(std::string_view registration, Rows rows) {
  return Reading(std::optional<HistoryLookup>(), [&](sqlite3* db) -> std::optional<HistoryLookup> {
    Statement query(
        db, (std::string("SELECT ") + kLookupColumns + " FROM lookup WHERE registration = ?1" +
             Picking(rows) + " ORDER BY id DESC LIMIT 1")
                .c_str());
    query.Bind(1, Cp1252ToUtf8(registration));
    std::vector<HistoryLookup> found = Lookups(query);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
  });
}

std::vector<HistoryLookup> SqliteHistory::OldestFirst(LookupId after, int limit) {
  return OldestFirst(after, limit, Rows::kAll);
}

std::vector<HistoryLookup> SqliteHistory::OldestFirst(LookupId after, int limit, Rows rows) {
  return Reading(std::vector<HistoryLookup>(), [&](sqlite3* db) {
    Statement query(db, (std::string("SELECT ") + kLookupColumns + " FROM lookup WHERE id > ?1" +
                         Picking(rows) + " ORDER BY id LIMIT ?2")
                            .c_str());
    query.Bind(1, after).Bind(2, std::int64_t{limit});
    std::vector<HistoryLookup> lookups = Lookups(query);
    if (lookups.empty()) return lookups;
    // The pages of the whole batch in one pass, in the lookups' order.
    Statement pages(db,
                    "SELECT lookup, id, number, file, text FROM page "
                    "WHERE lookup BETWEEN ?1 AND ?2 ORDER BY lookup, number");
    pages.Bind(1, lookups.front().id).Bind(2, lookups.back().id);
    auto lookup = lookups.begin();
    while (pages.Step()) {
      while (lookup != lookups.end() && lookup->id < pages.Int(0)) ++lookup;
      if (lookup == lookups.end()) break;
      if (lookup->id != pages.Int(0)) continue;
      lookup->pages.push_back(PageAt(pages, 1));
    }
    return lookups;
  });
}

std::optional<HistoryLookup> SqliteHistory::Get(LookupId id) {
  return Reading(std::optional<HistoryLookup>(), [&](sqlite3* db) -> std::optional<HistoryLookup> {
    Statement query(
        db, (std::string("SELECT ") + kLookupColumns + " FROM lookup WHERE id = ?1").c_str());
    query.Bind(1, id);
    std::vector<HistoryLookup> found = Lookups(query);
    if (found.empty()) return std::nullopt;
    HistoryLookup lookup = std::move(found.front());
    Statement pages(db,
                    "SELECT id, number, file, text FROM page WHERE lookup = ?1 "
                    "ORDER BY number");
    pages.Bind(1, id);
    while (pages.Step()) lookup.pages.push_back(PageAt(pages, 0));
    return lookup;
  });
}

}  // namespace pelmora
