// The reads of the shared history: lookups listed and searched, newest first by the order of
// adding on the server (its ids only grow), whichever desk added; a lookup with its pages; and the
// copies of other desks' page images those pages are opened from.
#include "history/server/pg_history.h"

#include <climits>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "history/history_words.h"
#include "history/server/pg_transactions.h"
#include "history/server/pq_connection.h"
#include "platform/cp1252.h"

namespace pelmora {

using server::Connection;
using server::Rows;
using server::Value;

namespace {

constexpr const char* kLookupColumns =
    "l.id, l.time, l.registration, l.code, l.outcome, "
    "(SELECT count(*) FROM pelmora.page p WHERE p.lookup = l.id), l.desk";

std::vector<HistoryLookup> Lookups(const Rows& rows, const std::string& own_desk) {
  std::vector<HistoryLookup> lookups;
  for (int row = 0; row < rows.Count(); ++row) {
    lookups.push_back(LookupAt(rows, row, own_desk));
  }
  return lookups;
}

// A page from its id, number, file and text, read from `column` on.
HistoryPage PageAt(const Rows& rows, int row, int column) {
  HistoryPage page;
  page.id = rows.Int(row, column);
  page.number = static_cast<int>(rows.Int(row, column + 1));
  page.file = rows.Bytes(row, column + 2);
  if (!rows.Null(row, column + 3)) page.text = Utf8ToCp1252(rows.Text(row, column + 3));
  return page;
}

std::int64_t Before(LookupId before) {
  return before > 0 ? before : INT64_MAX;
}

}  // namespace

std::vector<HistoryLookup> PgHistory::List(LookupId before, int limit) {
  return Reading(std::vector<HistoryLookup>(), [&](Connection& db) {
    return Lookups(db.Run((std::string("SELECT ") + kLookupColumns +
                           " FROM pelmora.lookup l WHERE l.id < $1 ORDER BY l.id DESC LIMIT $2")
                              .c_str(),
                          {Value(Before(before)), Value(std::int64_t{limit})}),
                   place_.desk);
  });
}

std::vector<HistoryLookup> PgHistory::Search(std::string_view words, LookupId before, int limit) {
  // Each word typed, all required, as the beginning of a word as the store split it, or of one of
  // its Swedish forms. Words hold letters and digits alone: quoted, they are plain lexemes.
  std::string sql = std::string("SELECT ") + kLookupColumns +
                    " FROM pelmora.lookup l WHERE l.id < $1 AND l.words @@ (";
  std::vector<Value> values = {Value(Before(before)), Value(std::int64_t{limit})};
  for (const std::string_view piece : SearchPieces(words)) {
    for (const std::string& word : LowerWords(piece)) {
      const std::string n = "$" + std::to_string(values.size() + 1);
      if (values.size() > 2) sql += " && ";
      sql += "(" + n + "::text::tsquery || to_tsquery('swedish', " + n + "::text))";
      values.emplace_back("'" + Cp1252ToUtf8(word) + "':*");
    }
  }
  if (values.size() == 2) return List(before, limit);
  sql += ") ORDER BY l.id DESC LIMIT $2";
  return Reading(std::vector<HistoryLookup>(),
                 [&](Connection& db) { return Lookups(db.Run(sql.c_str(), values), place_.desk); });
}

std::optional<HistoryLookup> PgHistory::LastLookup(std::string_view registration) {
  return Reading(std::optional<HistoryLookup>(),
                 [&](Connection& db) -> std::optional<HistoryLookup> {
                   std::vector<HistoryLookup> found =
                       Lookups(db.Run((std::string("SELECT ") + kLookupColumns +
                                       " FROM pelmora.lookup l WHERE l.registration = $1 "
                                       "ORDER BY l.id DESC LIMIT 1")
                                          .c_str(),
                                      {Value(Cp1252ToUtf8(registration))}),
                               place_.desk);
                   if (found.empty()) return std::nullopt;
                   return std::move(found.front());
                 });
}

std::vector<HistoryLookup> PgHistory::OldestFirst(LookupId after, int limit) {
  return Reading(std::vector<HistoryLookup>(), [&](Connection& db) {
    std::vector<HistoryLookup> lookups =
        Lookups(db.Run((std::string("SELECT ") + kLookupColumns +
                        " FROM pelmora.lookup l WHERE l.id > $1 ORDER BY l.id LIMIT $2")
                           .c_str(),
                       {Value(after), Value(std::int64_t{limit})}),
                place_.desk);
    if (lookups.empty()) return lookups;
    Rows pages = db.Run(
        "SELECT lookup, id, number, file, text FROM pelmora.page "
        "WHERE lookup BETWEEN $1 AND $2 ORDER BY lookup, number",
        {Value(lookups.front().id), Value(lookups.back().id)});
    auto lookup = lookups.begin();
    for (int row = 0; row < pages.Count(); ++row) {
      while (lookup != lookups.end() && lookup->id < pages.Int(row, 0)) ++lookup;
      if (lookup == lookups.end()) break;
      if (lookup->id != pages.Int(row, 0)) continue;
      lookup->pages.push_back(PageAt(pages, row, 1));
    }
    return lookups;
  });
}

// Where the copy of a page of another desk is kept, by its id on the server.
// Under the history's name: another server's page of the same id is another page.
std::filesystem::path PgHistory::CopyOf(PageId page, const std::string& file) const {
  return std::filesystem::path(place_.page_copies) / history_name_.substr(0, 12) /
         (std::to_string(page) + "-" + std::filesystem::path(file).filename().string());
}

std::string PgHistory::PageCopy(PageId page, const std::string& file) {
  namespace fs = std::filesystem;
  const fs::path copy = CopyOf(page, file);
  std::error_code ignored;
  if (fs::exists(copy, ignored)) return copy.string();
  Rows image = connection_->Run(
      "SELECT image FROM pelmora.page WHERE id = $1 AND image IS NOT NULL", {Value(page)}, true);
  if (image.Count() == 0) return file;
  std::error_code made;
  fs::create_directories(copy.parent_path(), made);
  // Whole or not at all: a copy cut short would be taken for the page.
  const fs::path part = copy.string() + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << image.Bytes(0, 0, true);
    out.close();
    if (made || !out) {
      fs::remove(part, ignored);
      Tell("Sidan kunde inte h\xE4mtas till " + Utf8ToCp1252(place_.page_copies) + ".");
      return file;
    }
  }
  fs::rename(part, copy, made);
  return made ? file : copy.string();
}

std::optional<HistoryLookup> PgHistory::Get(LookupId id) {
  return Reading(
      std::optional<HistoryLookup>(), [&](Connection& db) -> std::optional<HistoryLookup> {
        std::vector<HistoryLookup> found = Lookups(db.Run((std::string("SELECT ") + kLookupColumns +
                                                           " FROM pelmora.lookup l WHERE l.id = $1")
                                                              .c_str(),
                                                          {Value(id)}),
                                                   place_.desk);
        if (found.empty()) return std::nullopt;
        HistoryLookup lookup = std::move(found.front());
        Rows pages = db.Run(
            "SELECT id, number, file, text FROM pelmora.page WHERE lookup = $1 ORDER BY number",
            {Value(id)});
        for (int row = 0; row < pages.Count(); ++row) {
          HistoryPage page = PageAt(pages, row, 0);
          // This desk's own pages are where it received them, unless they have gone since.
          std::error_code unknown;
          if (!lookup.desk.empty() || !std::filesystem::exists(page.file, unknown)) {
            page.file = PageCopy(page.id, page.file);
          }
          lookup.pages.push_back(std::move(page));
        }
        return lookup;
      });
}

}  // namespace pelmora
