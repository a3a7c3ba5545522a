#include "history/sqlite_layout.h"

#include <iterator>

#include "history/history_words.h"
#include "history/sqlite_statement.h"
#include "platform/cp1252.h"

namespace pelmora::history_sql {
namespace {

// The layout, one step per version: step n takes a file of version n to version n + 1.
using Upgrade = void (*)(sqlite3* db);

// Version 1: lookups and their pages.
void CreateLookups(sqlite3* db) {
  Exec(db,
       "CREATE TABLE lookup ("
       "  id INTEGER PRIMARY KEY,"
       "  time INTEGER NOT NULL,"
       "  registration TEXT NOT NULL,"
       "  code TEXT NOT NULL,"
       "  outcome TEXT NOT NULL DEFAULT '');"
       "CREATE TABLE page ("
       "  id INTEGER PRIMARY KEY,"
       "  lookup INTEGER NOT NULL REFERENCES lookup(id) ON DELETE CASCADE,"
       "  number INTEGER NOT NULL,"
       "  file TEXT NOT NULL,"
       "  text TEXT,"
       "  UNIQUE (lookup, number));");
}

// Version 2: the words of each lookup indexed for searching. Å, Ä and Ö are letters of their own
// in Swedish, so the index keeps them apart from A and O. The list is searched at every keystroke,
// and a first letter alone begins thousands of words: an index of first letters answers it at once.
void CreateWordIndex(sqlite3* db) {
  Exec(db,
       "CREATE VIRTUAL TABLE lookup_words USING fts5("
       "  registration, text, tokenize = 'unicode61 remove_diacritics 0', prefix = '1');");
  Statement lookups(db, "SELECT id, registration FROM lookup");
  Statement index(
      db,
      "INSERT INTO lookup_words (rowid, registration, text) VALUES (?1, ?2, "
      "  (SELECT group_concat(text, char(10)) FROM "
      "     (SELECT text FROM page WHERE lookup = ?1 AND text IS NOT NULL ORDER BY number)))");
  while (lookups.Step()) {
    index.Bind(1, lookups.Int(0))
        .Bind(2, Cp1252ToUtf8(RegistrationWords(Utf8ToCp1252(lookups.Text(1)))))
        .Run();
    index.Reset();
  }
}

// Version 3: a number's lookups newest first, so that the last one is found as the number is typed.
void CreateRegistrationIndex(sqlite3* db) {
  Exec(db, "CREATE INDEX lookup_by_registration ON lookup (registration, id)");
}

// Version 4: what a desk that shares its history on a server has yet to send. Its lookups get a
// key of their own; `unshared` marks one written since it was last sent, `image_unsent` a page
// whose image the server has not had. The lookups not yet on the server are few: an index of
// their own finds them.
void AddSharing(sqlite3* db) {
  Exec(db,
       "ALTER TABLE lookup ADD COLUMN share_key TEXT;"
       "ALTER TABLE lookup ADD COLUMN server_id INTEGER;"
       "ALTER TABLE lookup ADD COLUMN unshared INTEGER NOT NULL DEFAULT 0;"
       "ALTER TABLE page ADD COLUMN image_unsent INTEGER NOT NULL DEFAULT 0;"
       "CREATE UNIQUE INDEX lookup_by_share_key ON lookup (share_key);"
       "CREATE INDEX lookup_by_server_id ON lookup (server_id);"
       "CREATE INDEX lookup_unshared ON lookup (id) WHERE unshared = 1;"
       "CREATE INDEX lookup_not_on_server ON lookup (id) "
       "  WHERE share_key IS NOT NULL AND server_id IS NULL;"
       "CREATE TABLE sharing (server_history TEXT NOT NULL);"
       "INSERT INTO sharing VALUES ('');");
}

// Version 5: a shared desk's copy of the firm's lookups on the server, by the server's ids, so that
// a number's last answer is known while the server is away; and when the server last answered.
// `text` is the pages' text, NULL until known.
void AddFirmCopy(sqlite3* db) {
  Exec(db,
       "CREATE TABLE firm_lookup ("
       "  id INTEGER PRIMARY KEY,"
       "  time INTEGER NOT NULL,"
       "  registration TEXT NOT NULL,"
       "  code TEXT NOT NULL,"
       "  outcome TEXT NOT NULL,"
       "  page_count INTEGER NOT NULL,"
       "  desk TEXT NOT NULL,"
       "  text TEXT);"
       "CREATE INDEX firm_lookup_by_registration ON firm_lookup (registration, id);"
       "ALTER TABLE sharing ADD COLUMN reached INTEGER;");
}

constexpr Upgrade kUpgrades[] = {CreateLookups, CreateWordIndex, CreateRegistrationIndex,
                                 AddSharing, AddFirmCopy};
constexpr int kVersion = static_cast<int>(std::size(kUpgrades));

}  // namespace

int LayoutVersion() {
  return kVersion;
}

void UpgradeFrom(sqlite3* db, int version) {
  kUpgrades[version](db);
}

}  // namespace pelmora::history_sql
