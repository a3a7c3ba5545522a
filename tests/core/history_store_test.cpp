#include "history/sqlite_history.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace pelmora {
namespace {

using test_support::ReadBytes;
using test_support::TempFolder;
using test_support::WriteBytes;

// The store with its notices kept for the test to read.
struct Notices {
  std::vector<std::string> said;
  HistoryStore::Notice Sink() {
    return [this](std::string_view message) { said.emplace_back(message); };
  }
  std::string All() const {
    std::string all;
    for (const std::string& message : said) all += message + "\n";
    return all;
  }
};

std::vector<std::string> Registrations(const std::vector<HistoryLookup>& lookups) {
  std::vector<std::string> registrations;
  for (const HistoryLookup& lookup : lookups) registrations.push_back(lookup.registration);
  return registrations;
}

// A plain connection to the file, to see what the store left there.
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

TEST(HistoryFileTest, LivesInTheDataFolderBesideTheFaxFolder) {
  const char* old = ::getenv("XDG_DATA_HOME");
  const std::string kept = old ? old : "";
  ::setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ("/data/pelmora/history.sqlite", HistoryFile());
  if (old) {
    ::setenv("XDG_DATA_HOME", kept.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
}

class HistoryStoreTest : public ::testing::Test {
 protected:
  TempFolder folder_;
  std::string path_ = folder_.File("data/pelmora/history.sqlite");
  Notices notices_;
};

TEST_F(HistoryStoreTest, KeepsALookupItsPagesAndTheirTextAcrossOpenings) {
  // Windows-1252 in, stored as UTF-8, Windows-1252 out.
  const std::string page1 = folder_.File("ÅSA123_sida1.tif");
  LookupId id = 0;
  PageId first = 0;
  PageId second = 0;
  {
    SqliteHistory store(path_, notices_.Sink());
    id = store.AddLookup(1'800'000'000, "\xC5SA123", "30212773123").value_or(0);
    ASSERT_NE(0, id);
    first = store.AddPage(id, page1).value_or(0);
    second = store.AddPage(id, folder_.File("ÅSA123_sida2.tif")).value_or(0);
    ASSERT_NE(0, first);
    ASSERT_NE(0, second);
    // The second page's text comes first: the readings finish in any order.
    EXPECT_TRUE(store.SetPageText(second,
                                  "M\xE4rke: Volvo\nF\xE4rg: R\xF6"
                                  "d"));
    EXPECT_TRUE(store.SetOutcome(id, "Samtalet \xE4r avslutat"));
  }
  SqliteHistory store(path_, notices_.Sink());
  const std::optional<HistoryLookup> lookup = store.Get(id);
  ASSERT_TRUE(lookup);
  EXPECT_EQ(1'800'000'000, lookup->time);
  EXPECT_EQ("\xC5SA123", lookup->registration);
  EXPECT_EQ("30212773123", lookup->code);
  EXPECT_EQ("Samtalet \xE4r avslutat", lookup->outcome);
  EXPECT_EQ(2, lookup->page_count);
  ASSERT_EQ(2u, lookup->pages.size());
  EXPECT_EQ(1, lookup->pages[0].number);
  EXPECT_EQ(page1, lookup->pages[0].file);
  EXPECT_FALSE(lookup->pages[0].text) << "a page not yet read has no text";
  EXPECT_EQ(2, lookup->pages[1].number);
  EXPECT_EQ(
      "M\xE4rke: Volvo\nF\xE4rg: R\xF6"
      "d",
      lookup->pages[1].text.value_or("(none)"));
  EXPECT_TRUE(notices_.said.empty()) << notices_.All();

  // Other programs reading the file see proper UTF-8.
  RawDatabase raw(path_);
  EXPECT_EQ("ÅSA123", raw.One("SELECT registration FROM lookup"));
  EXPECT_EQ("wal", raw.One("PRAGMA journal_mode"));
  EXPECT_EQ("ok", raw.Integrity());
}

TEST_F(HistoryStoreTest, ListsNewestFirstInPagesWhateverTheClockDid) {
  SqliteHistory store(path_, notices_.Sink());
  std::vector<LookupId> added;
  for (int n = 0; n < 25; ++n) {
    // The clock goes back once (a summer-time change, a corrected clock): order of adding counts.
    const std::int64_t time = 1'800'000'000 + (n < 12 ? n : n - 1000) * 60;
    added.push_back(store.AddLookup(time, "AAA" + std::to_string(100 + n), "212121").value());
  }
  std::vector<LookupId> seen;
  LookupId before = 0;
  for (;;) {
    const std::vector<HistoryLookup> page = store.List(before, 10);
    EXPECT_LE(page.size(), 10u);
    if (page.empty()) break;
    for (const HistoryLookup& lookup : page) seen.push_back(lookup.id);
    before = page.back().id;
  }
  std::reverse(added.begin(), added.end());
  EXPECT_EQ(added, seen);
  EXPECT_EQ("AAA124", store.List(0, 1).at(0).registration);
}

class HistorySearchTest : public HistoryStoreTest {
 protected:
  void SetUp() override {
    Add("ABC123", {"Registreringsnummer: ABC123\nM\xE4rke: Volvo\nModell: V70\nF\xE4rg: R\xF6"
                   "d"});
    Add("XYZ789", {"M\xE4rke: Saab\nModell: 9-5",
                   "\xC4gare: \xC5sa \xD6"
                   "berg\nF\xE4rg: Bl\xE5"});
    Add("ROD456", {"M\xE4rke: Volvo\nF\xE4rg: Svart"});
    Add("DEF321", {});
  }
  void Add(const std::string& registration, const std::vector<std::string>& texts) {
    const LookupId id = store_.AddLookup(1'800'000'000, registration, "0").value();
    for (const std::string& text : texts) {
      ASSERT_TRUE(store_.SetPageText(store_.AddPage(id, registration + ".tif").value(), text));
    }
  }
  SqliteHistory store_{path_, notices_.Sink()};
};

TEST_F(HistorySearchTest, FindsRegistrationNumbersAndWordsOfThePages) {
  struct Case {
    const char* name;
    std::string words;  // Windows-1252, as typed
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"whole registration number", "ABC123", {"ABC123"}},
      {"case does not matter", "abc123", {"ABC123"}},
      {"its beginning", "ab", {"ABC123"}},
      {"letters and digits apart", "XYZ 789", {"XYZ789"}},
      {"its digits alone", "321", {"DEF321"}},
      {"a word of a page, newest first", "volvo", {"ROD456", "ABC123"}},
      {"a word's beginning", "VOLV", {"ROD456", "ABC123"}},
      {"every word must be there",
       "volvo r\xF6"
       "d",
       {"ABC123"}},
      {"words on different pages of a lookup",
       "saab \xF6"
       "berg",
       {"XYZ789"}},
      {"capital \xC5 finds small \xE5", "\xC5SA", {"XYZ789"}},
      {"\xF6 is not o", "rod", {"ROD456"}},
      {"\xE5 is not a", "bla", {}},
      {"punctuation around words", "\"volvo\", (v70)", {"ABC123"}},
      {"query operators are plain words", "volvo AND NOT svart", {}},
      {"a hyphenated word", "9-5", {"XYZ789"}},
      {"nothing to search for: all", " - ", {"DEF321", "ROD456", "XYZ789", "ABC123"}},
      {"symbols alone are nothing to search for",
       "\x80 \x96 \xD7",
       {"DEF321", "ROD456", "XYZ789", "ABC123"}},
      {"letters beyond \xC5, \xC4 and \xD6 are letters", "\x8A", {}},
      {"no such word", "Ford", {}},
      // The query language takes a zero byte for the end of its text.
      {"a zero byte parts words as a blank does", std::string("volvo\0svart", 11), {"ROD456"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.found, Registrations(store_.Search(c.words, 0, 50))) << c.name;
  }
  EXPECT_TRUE(notices_.said.empty()) << notices_.All();
}

// Whatever one character of the code page is to the index, typed alone it finds something: the
// page that holds it as a word, or, when the index takes it for punctuation, every lookup.
TEST_F(HistorySearchTest, EachCharacterAloneFindsItsPageOrIsNothingToSearchFor) {
  std::string every;
  for (int byte = 0x21; byte <= 0xFF; ++byte) {
    every += static_cast<char>(byte);
    every += ' ';
  }
  Add("ALL001", {every});
  for (int byte = 0x21; byte <= 0xFF; ++byte) {
    const std::vector<std::string> found =
        Registrations(store_.Search(std::string(1, static_cast<char>(byte)), 0, 50));
    EXPECT_FALSE(found.empty()) << "byte " << byte;
    EXPECT_EQ("ALL001", found.empty() ? "" : found.front()) << "byte " << byte;
  }
  EXPECT_TRUE(notices_.said.empty()) << notices_.All();
}

TEST_F(HistorySearchTest, TextReadLaterIsFoundAndReplacedTextIsForgotten) {
  const LookupId id = store_.AddLookup(1'800'000'000, "GHI654", "0").value();
  const PageId page = store_.AddPage(id, "GHI654.tif").value();
  EXPECT_TRUE(Registrations(store_.Search("Toyota", 0, 50)).empty());
  ASSERT_TRUE(store_.SetPageText(page, "M\xE4rke: Toyota"));
  EXPECT_EQ(std::vector<std::string>{"GHI654"}, Registrations(store_.Search("Toyota", 0, 50)));
  ASSERT_TRUE(store_.SetPageText(page, "M\xE4rke: Opel"));
  EXPECT_TRUE(Registrations(store_.Search("Toyota", 0, 50)).empty());
  EXPECT_EQ(std::vector<std::string>{"GHI654"}, Registrations(store_.Search("opel", 0, 50)));
}

TEST_F(HistorySearchTest, PagesThroughManyMatches) {
  for (int n = 0; n < 30; ++n) Add("VOL" + std::to_string(100 + n), {"M\xE4rke: Volvo"});
  std::vector<std::string> seen;
  LookupId before = 0;
  for (std::vector<HistoryLookup> page; !(page = store_.Search("volvo", before, 7)).empty();) {
    for (const HistoryLookup& lookup : page) seen.push_back(lookup.registration);
    before = page.back().id;
  }
  ASSERT_EQ(32u, seen.size());
  EXPECT_EQ("VOL129", seen.front());
  EXPECT_EQ("ROD456", seen[30]);
  EXPECT_EQ("ABC123", seen[31]);
}

// The known answer: the number's newest lookup, by the entry exactly as typed, whatever the clock
// did in between.
TEST_F(HistoryStoreTest, LastLookupOfANumberIsItsNewest) {
  SqliteHistory store(path_, notices_.Sink());
  const LookupId first = store.AddLookup(1'800'000'000, "ABC123", "212223123").value();
  ASSERT_TRUE(store.SetOutcome(first, "Upptaget."));
  const LookupId other = store.AddLookup(1'800'000'100, "XYZ999", "939494999").value();
  // Added later with an earlier time: still the newest.
  const LookupId answered = store.AddLookup(1'700'000'000, "ABC123", "212223123").value();
  ASSERT_TRUE(store.AddPage(answered, "/f/1.tif"));
  ASSERT_TRUE(store.AddPage(answered, "/f/2.tif"));
  const LookupId blank = store.AddLookup(1'800'000'200, "ABC1 3", "2122231 3").value();
  const struct {
    const char* typed;
    std::optional<LookupId> found;
    int pages;
  } cases[] = {
      {"ABC123", answered, 2}, {"XYZ999", other, 0}, {"ABC1 3", blank, 0}, {"abc123", {}, 0},
      {"ABC12", {}, 0},        {"QQQ000", {}, 0},    {"", {}, 0},          {"ABC123 ", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.typed + "\"");
    const std::optional<HistoryLookup> last = store.LastLookup(c.typed);
    ASSERT_EQ(c.found.has_value(), last.has_value());
    if (!last) continue;
    EXPECT_EQ(*c.found, last->id);
    EXPECT_EQ(c.typed, last->registration);
    EXPECT_EQ(c.pages, last->page_count);
  }
  ASSERT_TRUE(store.Delete(answered));
  EXPECT_EQ(first, store.LastLookup("ABC123").value().id);
  EXPECT_EQ("Upptaget.", store.LastLookup("ABC123").value().outcome);
  EXPECT_TRUE(notices_.said.empty()) << notices_.All();
}

// The whole history in batches, oldest first, each lookup with its pages in order: a batch's pages
// never stray into the lookup before or after it.
TEST_F(HistoryStoreTest, OldestFirstGivesEveryLookupWithItsPagesInBatches) {
  SqliteHistory store(path_, notices_.Sink());
  std::vector<LookupId> ids;
  for (int n = 0; n < 7; ++n) {
    const LookupId id =
        store.AddLookup(1'800'000'000 + n, "AAA00" + std::to_string(n), "0").value();
    ids.push_back(id);
    // Pages 0, 1, 2, 0, 1, ...; the first page of the third read, the rest not.
    for (int page = 0; page < n % 3; ++page) {
      const PageId added =
          store.AddPage(id, "/f/" + std::to_string(n) + "-" + std::to_string(page)).value();
      if (page == 0 && n % 3 == 2) {
        ASSERT_TRUE(store.SetPageText(added, "Text " + std::to_string(n)));
      }
    }
  }
  // Pages of a lookup outside the batch, added last.
  ASSERT_TRUE(store.AddPage(ids[1], "/f/1-late"));
  std::vector<HistoryLookup> all;
  for (LookupId after = 0;;) {
    std::vector<HistoryLookup> batch = store.OldestFirst(after, 3);
    if (batch.empty()) break;
    EXPECT_LE(batch.size(), 3u);
    after = batch.back().id;
    for (HistoryLookup& lookup : batch) all.push_back(std::move(lookup));
  }
  ASSERT_EQ(7u, all.size());
  for (int n = 0; n < 7; ++n) {
    SCOPED_TRACE(n);
    const HistoryLookup& lookup = all[static_cast<std::size_t>(n)];
    EXPECT_EQ(ids[static_cast<std::size_t>(n)], lookup.id);
    EXPECT_EQ(1'800'000'000 + n, lookup.time);
    const int pages = n % 3 + (n == 1 ? 1 : 0);
    ASSERT_EQ(pages, static_cast<int>(lookup.pages.size()));
    EXPECT_EQ(pages, lookup.page_count);
    for (int page = 0; page < pages; ++page) {
      EXPECT_EQ(page + 1, lookup.pages[static_cast<std::size_t>(page)].number);
    }
    if (n % 3 == 2) {
      EXPECT_EQ("Text " + std::to_string(n), lookup.pages[0].text.value_or("unread"));
      EXPECT_FALSE(lookup.pages[1].text.has_value());
    }
  }
  EXPECT_EQ("/f/1-late", all[1].pages[1].file);
}

TEST_F(HistoryStoreTest, DeletingALookupRemovesItsPagesFromTheDisk) {
  SqliteHistory store(path_, notices_.Sink());
  const auto add = [&](const std::string& registration, int pages) {
    const LookupId id = store.AddLookup(1'800'000'000, registration, "0").value();
    for (int n = 1; n <= pages; ++n) {
      const std::string file = folder_.File(registration + "_sida" + std::to_string(n) + ".tif");
      WriteBytes(file, "II*\0");
      store.SetPageText(store.AddPage(id, file).value(), "M\xE4rke: Volvo " + registration);
    }
    return id;
  };
  const LookupId kept = add("KEP111", 1);
  const LookupId gone = add("GON222", 2);
  // A page the user already removed by hand is no obstacle.
  std::filesystem::remove(folder_.File("GON222_sida2.tif"));

  EXPECT_TRUE(store.Delete(gone));
  EXPECT_FALSE(store.Get(gone));
  EXPECT_EQ(std::vector<std::string>{"KEP111"}, Registrations(store.Search("volvo", 0, 50)));
  EXPECT_EQ(std::vector<std::string>{"KEP111"}, Registrations(store.List(0, 50)));
  EXPECT_FALSE(std::filesystem::exists(folder_.File("GON222_sida1.tif")));
  EXPECT_TRUE(std::filesystem::exists(folder_.File("KEP111_sida1.tif")));
  EXPECT_TRUE(store.Get(kept));
  EXPECT_TRUE(notices_.said.empty()) << notices_.All();

  // A lookup deleted while its answer was coming in takes no more pages, and says nothing.
  EXPECT_FALSE(store.Delete(gone));
  EXPECT_FALSE(store.AddPage(gone, folder_.File("late.tif")));
  EXPECT_FALSE(store.SetOutcome(gone, "Klart"));
  EXPECT_TRUE(notices_.said.empty()) << notices_.All();
  RawDatabase raw(path_);
  EXPECT_EQ("1", raw.One("SELECT count(*) FROM page"));
  EXPECT_EQ("ok", raw.Integrity());
}

// The layout of the first version: lookups and pages, no word index.
void WriteFirstVersion(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
  const char* sql =
      "PRAGMA journal_mode = WAL;"
      "CREATE TABLE lookup (id INTEGER PRIMARY KEY, time INTEGER NOT NULL,"
      "  registration TEXT NOT NULL, code TEXT NOT NULL, outcome TEXT NOT NULL DEFAULT '');"
      "CREATE TABLE page (id INTEGER PRIMARY KEY,"
      "  lookup INTEGER NOT NULL REFERENCES lookup(id) ON DELETE CASCADE,"
      "  number INTEGER NOT NULL, file TEXT NOT NULL, text TEXT, UNIQUE (lookup, number));"
      "INSERT INTO lookup VALUES (1, 1700000000, 'OLD111', '1', 'Samtalet är avslutat');"
      "INSERT INTO lookup VALUES (2, 1700000100, 'ÖLD222', '2', '');"
      "INSERT INTO page VALUES (1, 1, 1, '/f/1.tif', 'Märke: Saab');"
      "INSERT INTO page VALUES (2, 1, 2, '/f/2.tif', 'Färg: Grön');"
      "INSERT INTO page VALUES (3, 2, 1, '/f/3.tif', NULL);"
      "PRAGMA user_version = 1;";
  EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sql, nullptr, nullptr, nullptr)) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

TEST_F(HistoryStoreTest, AnOlderFileIsUpgradedWithEverythingInIt) {
  WriteFirstVersion(path_);
  SqliteHistory store(path_, notices_.Sink());
  EXPECT_EQ(std::vector<std::string>{"OLD111"}, Registrations(store.Search("saab", 0, 50)));
  EXPECT_EQ(std::vector<std::string>{"OLD111"}, Registrations(store.Search("gr\xF6n", 0, 50)));
  EXPECT_EQ(std::vector<std::string>{"\xD6LD222"}, Registrations(store.Search("222", 0, 50)));
  const LookupId id = store.AddLookup(1'800'000'000, "NEW333", "3").value();
  EXPECT_EQ((std::vector<std::string>{"NEW333", "\xD6LD222", "OLD111"}),
            Registrations(store.List(0, 50)));
  EXPECT_EQ(2, store.Get(1).value().page_count);
  EXPECT_EQ(2, store.LastLookup("OLD111").value().page_count);
  EXPECT_EQ(2, store.LastLookup("\xD6LD222").value().id);
  EXPECT_TRUE(store.Delete(id));
  EXPECT_TRUE(notices_.said.empty()) << notices_.All();
  RawDatabase raw(path_);
  EXPECT_EQ("3", raw.One("PRAGMA user_version"));
  EXPECT_EQ("ok", raw.Integrity());
  // A number's last lookup is found through its own index, not by reading the whole history.
  const std::string plan =
      raw.Plan("SELECT id FROM lookup WHERE registration = 'OLD111' ORDER BY id DESC LIMIT 1");
  EXPECT_NE(std::string::npos, plan.find("USING COVERING INDEX lookup_by_registration")) << plan;
}

// A file from a newer program, whatever its journal: not a byte of it changes, the one version
// ahead as much as one far ahead.
TEST_F(HistoryStoreTest, AFileFromANewerVersionIsLeftAlone) {
  // This program's version, as it writes it into a new file.
  int current = 0;
  {
    const std::string fresh = folder_.File("fresh/history.sqlite");
    SqliteHistory made(fresh, notices_.Sink());
    ASSERT_TRUE(made.AddLookup(1'800'000'000, "NEW111", "1"));
    current = std::stoi(RawDatabase(fresh).One("PRAGMA user_version"));
  }
  ASSERT_GT(current, 0);
  const struct {
    const char* name;
    int version;
    const char* journal;
  } cases[] = {
      {"one version ahead", current + 1, "WAL"},
      {"one version ahead, with a rollback journal", current + 1, "DELETE"},
      {"far ahead", 99, "WAL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder_.File("data"));
    WriteFirstVersion(path_);
    {
      RawDatabase raw(path_);
      raw.Column("PRAGMA user_version = " + std::to_string(c.version));
      raw.Column("PRAGMA wal_checkpoint(TRUNCATE)");
      raw.Column(std::string("PRAGMA journal_mode = ") + c.journal);
    }
    const std::optional<std::string> before = ReadBytes(path_);
    Notices notices;
    {
      SqliteHistory store(path_, notices.Sink());
      EXPECT_FALSE(store.AddLookup(1'800'000'000, "NEW333", "3"));
      EXPECT_TRUE(store.List(0, 50).empty());
    }
    EXPECT_EQ(before, ReadBytes(path_));
    ASSERT_EQ(2u, notices.said.size()) << notices.All();
    EXPECT_EQ("Historiken i " + path_ +
                  " \xE4r fr\xE5n en nyare version av Pelmora och l\xE4mnas or\xF6rd. Uppslag "
                  "sparas inte.",
              notices.said[0]);
    EXPECT_EQ(
        "Historiken kunde inte sparas: " + path_ + " \xE4r fr\xE5n en nyare version av Pelmora.",
        notices.said[1]);
  }
}

// Damage of several kinds: the file is set aside whole, a new history starts, and the lookup
// being saved when the damage showed goes into it.
TEST_F(HistoryStoreTest, ADamagedFileIsMovedAsideAndANewOneStarted) {
  struct Case {
    const char* name;
    std::string (*damage)(const std::string& good);
  };
  const Case cases[] = {
      {"not a database at all", [](const std::string&) { return std::string(8192, 'x'); }},
      {"every page after the first overwritten",
       [](const std::string& good) {
         std::string bad = good;
         for (std::size_t at = 4096; at < bad.size(); ++at) bad[at] = static_cast<char>(at * 7);
         return bad;
       }},
      {"cut short", [](const std::string& good) { return good.substr(0, 4096 + 100); }},
      {"its first page torn",
       [](const std::string& good) {
         std::string bad = good;
         std::fill(bad.begin() + 16, bad.begin() + 200, '\xFF');
         return bad;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string path = folder.File("history.sqlite");
    {
      // Enough for several pages of the file beside the first.
      SqliteHistory store(path);
      for (int n = 0; n < 6; ++n) {
        const LookupId id =
            store.AddLookup(1'800'000'000, "OLD" + std::to_string(100 + n), "1").value();
        store.SetPageText(store.AddPage(id, "p.tif").value(), std::string(3000, 'a'));
      }
    }
    ASSERT_FALSE(std::filesystem::exists(path + "-wal")) << "the log was not folded in at close";
    const std::string damaged = c.damage(ReadBytes(path).value());
    WriteBytes(path, damaged);

    Notices notices;
    SqliteHistory store(path, notices.Sink());
    store.List(0, 50);
    const std::optional<LookupId> id = store.AddLookup(1'800'000'000, "NEW111", "2");
    ASSERT_TRUE(id) << notices.All();
    EXPECT_EQ(std::vector<std::string>{"NEW111"}, Registrations(store.List(0, 50)));

    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
      if (entry.path().filename().string().starts_with("history.sqlite.damaged-")) {
        aside.push_back(entry.path());
      }
    }
    ASSERT_EQ(1u, aside.size());
    EXPECT_EQ(damaged, ReadBytes(aside[0].string())) << "the damaged file was changed";
    ASSERT_EQ(1u, notices.said.size()) << notices.All();
    EXPECT_EQ("Historikfilen " + path + " var skadad och har flyttats till " + aside[0].string() +
                  ". En ny historik har p\xE5"
                  "b\xF6rjats.",
              notices.said[0]);
    RawDatabase raw(path);
    EXPECT_EQ("ok", raw.Integrity());
  }
}

// ---------------------------------------------------------------------------------------------
// A folder that cannot be written to and a full disk, made real in a mount namespace of a child
// process of the test's own: the mounts are seen by no one else and end with the child.

// Runs `work` in a child process with mounts of its own; its lines come back. "skip: ..." when the
// system allows no mount namespace here.
std::vector<std::string> InOwnMounts(const std::function<void(std::ostream& out)>& work) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return {"pipe failed"};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    std::ostringstream out;
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    bool ready = true;
    if (uid != 0) {
      // Root of a user namespace of its own may mount there; the user's files stay the user's.
      ready = ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0;
      const auto write = [](const char* file, const std::string& text) {
        std::ofstream(file) << text;
      };
      if (ready) {
        write("/proc/self/setgroups", "deny");
        write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
      }
    } else {
      ready = ::unshare(CLONE_NEWNS) == 0;
    }
    ready = ready && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (ready) {
      work(out);
    } else {
      out << "skip: no mount namespace of its own here (" << std::strerror(errno) << ")\n";
    }
    const std::string text = out.str();
    [[maybe_unused]] const ssize_t written = ::write(pipe_ends[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) lines.push_back("the child failed");
  return lines;
}

bool Skipped(const std::vector<std::string>& lines) {
  return !lines.empty() && lines.front().starts_with("skip:");
}

TEST(HistoryStoreDiskTest, AFolderThatCannotBeWrittenToIsReportedAtEachSave) {
  TempFolder folder;
  struct Case {
    const char* name;
    const char* mount_point;  // made read-only
    const char* history;
  };
  const Case cases[] = {
      {"the data folder is read-only", "data/pelmora", "data/pelmora/history.sqlite"},
      {"the data folder cannot be made", "data", "data/pelmora/history.sqlite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string mount_point = folder.File(c.mount_point);
    const std::string path = folder.File(c.history);
    std::filesystem::create_directories(mount_point);
    const std::vector<std::string> lines = InOwnMounts([&](std::ostream& out) {
      if (::mount("tmpfs", mount_point.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0) {
        out << "skip: read-only tmpfs refused (" << std::strerror(errno) << ")\n";
        return;
      }
      Notices notices;
      SqliteHistory store(path, notices.Sink());
      out << "add: " << (store.AddLookup(1'800'000'000, "ABC123", "1") ? "saved" : "not saved")
          << "\n";
      out << "list: " << store.List(0, 10).size() << "\n";
      for (const std::string& said : notices.said) out << "notice: " << said << "\n";
    });
    if (Skipped(lines)) GTEST_SKIP() << lines.front();
    const std::string notice =
        "notice: Historiken kunde inte sparas: det g\xE5r inte att skriva i "
        "mappen " +
        std::filesystem::path(path).parent_path().string() + ".";
    // Once when it opens, once for the lookup; reading an absent history is no failure of its own.
    EXPECT_EQ((std::vector<std::string>{"add: not saved", "list: 0", notice, notice}), lines);
  }
}

TEST(HistoryStoreDiskTest, AFullDiskIsReportedAndWhatWasSavedStaysWhole) {
  TempFolder folder;
  const std::string data = folder.File("data");
  std::filesystem::create_directories(data);
  const std::string path = data + "/pelmora/history.sqlite";
  const std::vector<std::string> lines = InOwnMounts([&](std::ostream& out) {
    if (::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=1m") != 0) {
      out << "skip: tmpfs refused (" << std::strerror(errno) << ")\n";
      return;
    }
    Notices notices;
    {
      SqliteHistory store(path, notices.Sink());
      const LookupId saved = store.AddLookup(1'800'000'000, "AAA111", "1").value_or(0);
      const PageId page = store.AddPage(saved, data + "/p1.tif").value_or(0);
      store.SetPageText(page, "M\xE4rke: Volvo");
      // The rest of the disk taken by another file.
      {
        std::ofstream ballast(data + "/ballast", std::ios::binary);
        const std::string block(4096, 'b');
        while (ballast.write(block.data(), block.size()) && ballast.flush()) {
        }
      }
      out << "full add: " << (store.AddLookup(1'800'000'000, "BBB222", "2") ? "saved" : "not saved")
          << "\n";
      out << "full text: "
          << (store.SetPageText(page, std::string(64 * 1024, 'x')) ? "saved" : "not saved") << "\n";
      out << "full list: " << Registrations(store.List(0, 10)).size() << "\n";
      out << "full search: " << store.Search("volvo", 0, 10).size() << "\n";
      std::filesystem::remove(data + "/ballast");
      out << "freed add: "
          << (store.AddLookup(1'800'000'000, "CCC333", "3") ? "saved" : "not saved") << "\n";
    }
    SqliteHistory again(path, notices.Sink());
    for (const HistoryLookup& lookup : again.List(0, 10)) {
      out << "kept: " << lookup.registration << "\n";
    }
    out << "integrity: " << RawDatabase(path).Integrity() << "\n";
    for (const std::string& said : notices.said) out << "notice: " << said << "\n";
  });
  if (Skipped(lines)) GTEST_SKIP() << lines.front();
  const std::string full = "notice: Historiken kunde inte sparas: disken \xE4r full.";
  EXPECT_EQ((std::vector<std::string>{"full add: not saved", "full text: not saved", "full list: 1",
                                      "full search: 1", "freed add: saved", "kept: CCC333",
                                      "kept: AAA111", "integrity: ok", full, full}),
            lines);
}

// ---------------------------------------------------------------------------------------------
// A writer killed at any moment: 200 times a child saves lookups as fast as it can, says over a
// pipe which ones were saved, and is killed with SIGKILL after a varying number of them.

// A folder in memory where there is one: a killed process leaves the same file behind on any file
// system, and the syncs of a disk would only make the 200 rounds slow.
class MemoryFolder {
 public:
  MemoryFolder() {
    std::string pattern =
        (std::filesystem::is_directory("/dev/shm") && ::access("/dev/shm", W_OK) == 0
             ? std::filesystem::path("/dev/shm")
             : std::filesystem::temp_directory_path()) /
        "pelmora-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~MemoryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  MemoryFolder(const MemoryFolder&) = delete;
  MemoryFolder& operator=(const MemoryFolder&) = delete;

  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Each lookup in `saved` is there as it was saved; in `read` its page holds its text, found by a
// search.
void ExpectKept(HistoryStore& store, const std::map<LookupId, std::string>& saved,
                const std::map<LookupId, std::string>& read) {
  for (const auto& [id, registration] : saved) {
    const std::optional<HistoryLookup> lookup = store.Get(id);
    ASSERT_TRUE(lookup) << registration;
    ASSERT_EQ(registration, lookup->registration);
  }
  for (const auto& [id, registration] : read) {
    const std::optional<HistoryLookup> lookup = store.Get(id);
    ASSERT_EQ(1u, lookup.value().pages.size()) << registration;
    ASSERT_TRUE(lookup->pages[0].text.value_or("").starts_with("M\xE4rke Volvo " + registration));
    const std::vector<HistoryLookup> found = store.Search(registration, id + 1, 1);
    ASSERT_EQ(1u, found.size()) << registration;
    ASSERT_EQ(id, found[0].id);
  }
}

TEST(HistoryStoreCrashTest, AKilledWriterLeavesAWholeFileWithEverythingReportedSaved) {
  MemoryFolder folder;
  const std::string path = folder.File("history.sqlite");
  std::mt19937 random(20261216);
  std::map<LookupId, std::string> saved;  // id -> registration
  std::map<LookupId, std::string> read;   // id -> registration, its page's text saved
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int pipe_ends[2];
    ASSERT_EQ(0, ::pipe(pipe_ends));
    const pid_t child = ::fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
      ::close(pipe_ends[0]);
      SqliteHistory store(path);
      for (int n = 0;; ++n) {
        const std::string registration = "R" + std::to_string(round) + "N" + std::to_string(n);
        const std::optional<LookupId> id = store.AddLookup(1'800'000'000 + n, registration, "1");
        if (!id) ::_exit(1);
        std::string line = "L " + std::to_string(*id) + " " + registration + "\n";
        [[maybe_unused]] ssize_t written = ::write(pipe_ends[1], line.data(), line.size());
        const std::optional<PageId> page = store.AddPage(*id, registration + ".tif");
        const std::string text = "M\xE4rke Volvo " + registration + std::string(n % 7 * 300, 'x');
        if (!page || !store.SetPageText(*page, text)) ::_exit(1);
        line = "T " + std::to_string(*id) + " " + registration + "\n";
        written = ::write(pipe_ends[1], line.data(), line.size());
        store.SetOutcome(*id, "Samtalet \xE4r avslutat");
      }
    }
    ::close(pipe_ends[1]);
    // Killed once it has said it saved this many things: 0 catches it opening the file.
    const int reports_before_kill = std::uniform_int_distribution<int>(0, 5)(random);
    std::string received;
    char buffer[512];
    const auto lines_in = [&] { return std::count(received.begin(), received.end(), '\n'); };
    while (lines_in() < reports_before_kill) {
      const ssize_t n = ::read(pipe_ends[0], buffer, sizeof buffer);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own: " << received;
    // What it said before it died counts too.
    for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
      received.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_ends[0]);
    std::map<LookupId, std::string> round_saved;
    std::map<LookupId, std::string> round_read;
    std::istringstream reports(received);
    for (std::string line; std::getline(reports, line);) {
      std::istringstream fields(line);
      std::string kind;
      std::int64_t id = 0;
      std::string registration;
      fields >> kind >> id >> registration;
      if (kind == "L") round_saved[id] = registration;
      if (kind == "T") round_read[id] = registration;
    }

    ASSERT_EQ("ok", RawDatabase(path).Integrity());
    Notices notices;
    SqliteHistory store(path, notices.Sink());
    ASSERT_TRUE(notices.said.empty()) << notices.All();
    ASSERT_NO_FATAL_FAILURE(ExpectKept(store, round_saved, round_read));
    saved.merge(round_saved);
    read.merge(round_read);
  }
  // Nothing saved in one round was lost in a later one.
  SqliteHistory store(path);
  ExpectKept(store, saved, read);
  // The kills landed at many points, not only between lookups.
  EXPECT_GT(saved.size(), 200u);
}

}  // namespace
}  // namespace pelmora
