// How the history is kept:
// - One SQLite file with a write-ahead log: a commit is whole once COMMIT returns, a process
//   killed half-way through a write leaves the last commit as it was, and a reader (another
//   window of the program) never blocks the writer. synchronous=FULL syncs every commit, which
//   costs little at one lookup a call and keeps what was reported saved across a power cut.
// - The layout's version is PRAGMA user_version; the layout's steps take a file of any older
//   version to the current one, a step at a time, each step a transaction.
// - A lookup's words (its registration number and the text of all its pages) are one row of a
//   full-text index whose rowid is the lookup's id, so that a search can walk the index newest
//   first and stop after a screenful.
// - Newest first is the order of adding: ids only grow, whatever the clock did meanwhile.
#include "history/sqlite_history.h"

#include <sqlite3.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "fax/fax_folder.h"
#include "history/history_notices.h"
#include "history/history_words.h"
#include "history/sqlite_layout.h"
#include "history/sqlite_statement.h"
#include "history/sqlite_transactions.h"
#include "platform/cp1252.h"
#include "platform/local_time.h"
#include "platform/os_error.h"
#include "platform/program_files.h"

namespace pelmora {

namespace history_sql {

namespace {

constexpr int kBusyWaitMs = 5000;  // another window of the program finishing its write

// SQLite often names only its own failure (it could not open the file); the folder says why.
bool FolderWritable(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  return MayWriteAsUser(folder.empty() ? "." : folder.string());
}

std::string ForUser(const std::string& path) {
  return Utf8ToCp1252(path);
}

// Local time as the fax pages are named: 2026-12-16_140211.
std::string TimeStamp() {
  const std::tm local = LocalTime(std::time(nullptr));
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d_%H%M%S", &local);
  return text;
}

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

}  // namespace
}  // namespace history_sql

using namespace history_sql;

void SqliteHistory::Closer::operator()(sqlite3* db) const {
  sqlite3_close_v2(db);
}

std::string HistoryFile() {
  return (std::filesystem::path(DataFolder()) / "history.sqlite").string();
}

SqliteHistory::SqliteHistory(std::string path, Notice notice)
    : path_(std::move(path)), notice_(std::move(notice)) {
  Open(true);
}

SqliteHistory::~SqliteHistory() = default;

void SqliteHistory::Tell(const std::string& message) const {
  if (notice_) notice_(message);
}

bool SqliteHistory::Open(bool tell) {
  try {
    OpenFile();
  } catch (const DatabaseError& error) {
    db_.reset();
    if (tell || error.Damage()) Failed(error);
  }
  return db_ != nullptr;
}

void SqliteHistory::OpenFile() {
  const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
  std::error_code made;
  if (!folder.empty() && std::filesystem::create_directories(folder, made)) {
    // Like the fax folder: the user's lookups are the user's alone.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, made);
  }
  if (made) {
    DatabaseError error;
    error.code = SQLITE_CANTOPEN;
    error.system = made.value();
    error.words = made.message();
    throw error;
  }

  sqlite3* raw = nullptr;
  const int opened =
      sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  std::unique_ptr<sqlite3, Closer> db(raw);
  Check(raw, opened);
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, kBusyWaitMs);
  // The first read of the file: what is not a database shows here. Nothing is written before the
  // version is known: a newer program's file, its journal mode among it, is left as it is.
  int version = 0;
  {
    Statement query(raw, "PRAGMA user_version");
    if (query.Step()) version = static_cast<int>(query.Int(0));
  }
  if (version > LayoutVersion()) {
    newer_ = true;
    Tell(NewerHistoryNotice("i " + ForUser(path_)));
    return;
  }
  Exec(raw, "PRAGMA journal_mode = WAL");
  Exec(raw, "PRAGMA synchronous = FULL");
  Exec(raw, "PRAGMA foreign_keys = ON");
  for (; version < LayoutVersion(); ++version) {
    Transaction step(raw, true);
    UpgradeFrom(raw, version);
    Exec(raw, ("PRAGMA user_version = " + std::to_string(version + 1)).c_str());
    step.Commit();
  }
  db_ = std::move(db);
}

void SqliteHistory::MoveAside(const DatabaseError& error) {
  db_.reset();
  namespace fs = std::filesystem;
  std::string aside = path_ + ".damaged-" + TimeStamp();
  std::error_code unknown;  // a name that cannot be looked at is not taken either
  for (int n = 2; fs::exists(aside, unknown) || fs::exists(aside + "-wal", unknown); ++n) {
    aside = path_ + ".damaged-" + TimeStamp() + "-" + std::to_string(n);
  }
  std::error_code moved;
  fs::rename(path_, aside, moved);
  if (moved) {
    Tell("Historikfilen " + ForUser(path_) + " \xE4r skadad (" + Utf8ToCp1252(error.words) +
         ") och kunde inte flyttas undan (" + Utf8ToCp1252(moved.message()) +
         "). Historiken sparas inte.");
    return;
  }
  // The log may hold the last commits: it goes along, under the name SQLite would look for. The
  // shared-memory index is rebuilt from the log and goes.
  std::error_code ignored;
  if (fs::exists(path_ + "-wal", ignored)) fs::rename(path_ + "-wal", aside + "-wal", ignored);
  fs::remove(path_ + "-shm", ignored);
  ++files_started_;
  Tell("Historikfilen " + ForUser(path_) + " var skadad och har flyttats till " + ForUser(aside) +
       ". En ny historik har p\xE5"
       "b\xF6rjats.");
  try {
    OpenFile();
  } catch (const DatabaseError& again) {
    db_.reset();
    Failed(again);
  }
}

void SqliteHistory::Failed(const DatabaseError& error) {
  if (error.Damage()) {
    MoveAside(error);
    return;
  }
  std::string why;
  if (error.DiskFull()) {
    why = ": disken \xE4r full.";
  } else if (error.Unwritable() || !FolderWritable(path_)) {
    why = ": det g\xE5r inte att skriva i mappen " +
          ForUser(std::filesystem::path(path_).parent_path().string()) + ".";
  } else if ((error.code & 0xFF) == SQLITE_BUSY) {
    why = ": filen anv\xE4nds av ett annat program.";
  } else {
    why = " (" + Utf8ToCp1252(error.words) + ").";
  }
  Tell("Historiken kunde inte sparas" + why);
}

std::optional<LookupId> SqliteHistory::AddLookup(std::int64_t time, std::string_view registration,
                                                 std::string_view code) {
  // A lookup to be shared carries its key from the start, and is marked as not yet sent.
  const std::string key = new_key_ ? new_key_() : "";
  const auto add = [&](sqlite3* db) -> std::optional<LookupId> {
    Statement insert(db, key.empty() ? "INSERT INTO lookup (time, registration, code) "
                                       "VALUES (?1, ?2, ?3)"
                                     : "INSERT INTO lookup (time, registration, code, share_key, "
                                       "unshared) VALUES (?1, ?2, ?3, ?4, 1)");
    insert.Bind(1, time).Bind(2, Cp1252ToUtf8(registration)).Bind(3, Cp1252ToUtf8(code));
    if (!key.empty()) insert.Bind(4, key);
    insert.Run();
    const LookupId id = sqlite3_last_insert_rowid(db);
    Statement(db, "INSERT INTO lookup_words (rowid, registration, text) VALUES (?1, ?2, '')")
        .Bind(1, id)
        .Bind(2, Cp1252ToUtf8(RegistrationWords(registration)))
        .Run();
    return id;
  };
  const int files_started = files_started_;
  std::optional<LookupId> id = Writing(std::optional<LookupId>(), add);
  // A damaged file found by this write has been set aside: the lookup goes into the new one.
  if (!id && files_started_ != files_started && db_ != nullptr) {
    id = Writing(std::optional<LookupId>(), add);
  }
  return id;
}

bool SqliteHistory::SetOutcome(LookupId lookup, std::string_view outcome) {
  return Writing(false, [&](sqlite3* db) {
    Statement(db, "UPDATE lookup SET outcome = ?2 WHERE id = ?1")
        .Bind(1, lookup)
        .Bind(2, Cp1252ToUtf8(outcome))
        .Run();
    if (sqlite3_changes(db) == 0) return false;
    MarkUnsent(lookup);
    return true;
  });
}

std::optional<PageId> SqliteHistory::AddPage(LookupId lookup, std::string_view file) {
  return Writing(std::optional<PageId>(), [&](sqlite3* db) -> std::optional<PageId> {
    // The lookup may have been deleted while its answer came in.
    Statement(db,
              "INSERT INTO page (lookup, number, file, image_unsent) "
              "SELECT id, (SELECT coalesce(max(number), 0) + 1 FROM page WHERE lookup = ?1), ?2, "
              "  share_key IS NOT NULL FROM lookup WHERE id = ?1")
        .Bind(1, lookup)
        .Bind(2, file)
        .Run();
    if (sqlite3_changes(db) == 0) return std::nullopt;
    const PageId page = sqlite3_last_insert_rowid(db);
    MarkUnsent(lookup);
    return page;
  });
}

void SqliteHistory::IndexPageText(LookupId lookup) {
  Statement(db_.get(),
            "UPDATE lookup_words SET text = "
            "  (SELECT group_concat(text, char(10)) FROM "
            "     (SELECT text FROM page WHERE lookup = ?1 AND text IS NOT NULL ORDER BY number)) "
            "WHERE rowid = ?1")
      .Bind(1, lookup)
      .Run();
}

bool SqliteHistory::SetPageText(PageId page, std::string_view text) {
  return Writing(false, [&](sqlite3* db) {
    Statement update(db, "UPDATE page SET text = ?2 WHERE id = ?1 RETURNING lookup");
    update.Bind(1, page).Bind(2, Cp1252ToUtf8(text));
    if (!update.Step()) return false;
    const LookupId lookup = update.Int(0);
    update.Run();
    IndexPageText(lookup);
    MarkUnsent(lookup);
    return true;
  });
}

void SqliteHistory::MarkUnsent(LookupId lookup) {
  Statement(db_.get(), "UPDATE lookup SET unshared = 1 WHERE id = ?1 AND share_key IS NOT NULL")
      .Bind(1, lookup)
      .Run();
}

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

bool SqliteHistory::Delete(LookupId lookup) {
  using Files = std::optional<std::vector<std::string>>;
  const Files files = Writing(Files(), [&](sqlite3* db) -> Files {
    Statement query(db, "SELECT file FROM page WHERE lookup = ?1");
    query.Bind(1, lookup);
    std::vector<std::string> found;
    while (query.Step()) found.push_back(query.Text(0));
    Statement(db, "DELETE FROM lookup_words WHERE rowid = ?1").Bind(1, lookup).Run();
    Statement(db, "DELETE FROM lookup WHERE id = ?1").Bind(1, lookup).Run();
    if (sqlite3_changes(db) == 0) return std::nullopt;
    return found;
  });
  if (!files) return false;
  // Only once the history no longer names them: a failed delete leaves every page in place.
  RemovePageFiles(*files, notice_);
  return true;
}

}  // namespace pelmora
