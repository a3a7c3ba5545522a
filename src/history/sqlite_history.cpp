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
// Here: the file's opening and its failures, and the writes. The reads are in sqlite_reading.cpp,
// what a shared history needs of the file in sqlite_sharing.cpp.
#include "history/sqlite_history.h"

#include <sqlite3.h>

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
