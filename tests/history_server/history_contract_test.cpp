// The history's contract, whichever kind keeps it: each case run against the SQLite file and
// against a real PostgreSQL server of the test's own.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "history/server/pg_history.h"
#include "history/sqlite_history.h"
#include "history_test_support.h"
#include "postgres_server.h"
#include "raw_sqlite.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

using test_support::Notices;
using test_support::PostgresServer;
using test_support::RawDatabase;
using test_support::Registrations;
using test_support::TempFolder;
using test_support::WriteBytes;

// One server for the whole run, each test on a database of its own.
PostgresServer& Server() {
  // Made at the first call and kept until the program ends. Only the PostgreSQL runs of the
  // fixture call this, so a run filtered to "sqlite" starts no server.
  static PostgresServer server;
  return server;
}

// The test parameter picks the kind of history, and googletest sets it before the fixture is
// built, so the field initialisers may already ask Sqlite(). The fields hold only where the
// history lies; a test opens its store with Open() and may do so again to see what was really
// kept.
class HistoryContractTest : public ::testing::TestWithParam<std::string> {
 protected:
  // Any parameter other than exactly "sqlite" runs against PostgreSQL, so the names given at the
  // instantiations below must keep this spelling.
  bool Sqlite() const { return GetParam() == "sqlite"; }
  // The store, opened anew on the same history.
  std::unique_ptr<HistoryStore> Open() {
    // Both kinds report to the same notices_, which lets a test demand that a whole run of calls
    // said nothing.
    if (Sqlite()) return std::make_unique<SqliteHistory>(path_, notices_.Sink());
    return std::make_unique<PgHistory>(
        PgHistory::Place{server_, "DESK1", folder_.File("copies"), 3}, notices_.Sink());
  }
  // The first column of the first row of `sql` as another program reads the history; the
  // server keeps its tables in a schema of their own.
  std::string Raw(const std::string& sql) {
    if (Sqlite()) return RawDatabase(path_).One(sql);
    std::string qualified = sql;
    // Puts the schema before the table name: "SELECT count(*) FROM page" becomes "SELECT count(*)
    // FROM pelmora.page". Only the first "FROM lookup" and the first "FROM page" are changed, so a
    // JOIN or a second FROM on the same table would keep its bare name.
    for (const char* table : {"lookup", "page"}) {
      const std::string from = std::string("FROM ") + table;
      if (const auto at = qualified.find(from); at != std::string::npos) {
        qualified.replace(at, from.size(), std::string("FROM pelmora.") + table);
      }
    }
    return PostgresServer::One(server_, qualified);
  }

  TempFolder folder_;
  // Built from folder_, which must therefore stay declared above it.
  std::string path_ = folder_.File("data/pelmora/history.sqlite");
  // A new database for each PostgreSQL test, so counts and lists see only that test's rows. The
  // SQLite runs leave it empty and never touch Server().
  std::string server_ = Sqlite() ? "" : Server().NewDatabase();
  Notices notices_;
};

// Writes through one store, lets it close, then reads through a second one, so that the values
// checked come from the history and not from the first store's memory.
TEST_P(HistoryContractTest, KeepsALookupItsPagesAndTheirTextAcrossOpenings) {
  // Windows-1252 in, stored as UTF-8, Windows-1252 out.
  const std::string page1 = folder_.File("ÅSA123_sida1.tif");
  // Declared outside the block because the ids must outlive the store that gave them. Zero stands
  // for a failed add, which the ASSERT_NE lines catch before the ids are used further.
  LookupId id = 0;
  PageId first = 0;
  PageId second = 0;
  {
    const std::unique_ptr<HistoryStore> opened = Open();
    HistoryStore& store = *opened;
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
  const std::unique_ptr<HistoryStore> opened = Open();
  HistoryStore& store = *opened;
  const std::optional<HistoryLookup> lookup = store.Get(id);
  ASSERT_TRUE(lookup);
  EXPECT_EQ(1'800'000'000, lookup->time);
  EXPECT_EQ("\xC5SA123", lookup->registration);
  EXPECT_EQ("30212773123", lookup->code);
  EXPECT_EQ("Samtalet \xE4r avslutat", lookup->outcome);
  EXPECT_EQ(2, lookup->page_count);
  ASSERT_EQ(2u, lookup->pages.size());
  EXPECT_EQ(1, lookup->pages[0].number);
  // The file name went in as UTF-8, unlike the registration, and must come back byte for byte with
  // no conversion.
  EXPECT_EQ(page1, lookup->pages[0].file);
  EXPECT_FALSE(lookup->pages[0].text) << "a page not yet read has no text";
  EXPECT_EQ(2, lookup->pages[1].number);
  EXPECT_EQ(
      "M\xE4rke: Volvo\nF\xE4rg: R\xF6"
      "d",
      lookup->pages[1].text.value_or("(none)"));
  EXPECT_TRUE(notices_.said.empty()) << notices_.All();

  // Other programs reading the history see proper UTF-8.
  EXPECT_EQ("ÅSA123", Raw("SELECT registration FROM lookup"));
  if (Sqlite()) {
    RawDatabase raw(path_);
    // WAL mode is recorded in the SQLite file itself, so a separate connection can see that the
    // store set it.
    EXPECT_EQ("wal", raw.One("PRAGMA journal_mode"));
    EXPECT_EQ("ok", raw.Integrity());
  }
}

TEST_P(HistoryContractTest, ListsNewestFirstInPagesWhateverTheClockDid) {
  const std::unique_ptr<HistoryStore> opened = Open();
  HistoryStore& store = *opened;
  std::vector<LookupId> added;
  for (int n = 0; n < 25; ++n) {
    // The clock goes back once (a summer-time change, a corrected clock): order of adding counts.
    const std::int64_t time = 1'800'000'000 + (n < 12 ? n : n - 1000) * 60;
    added.push_back(store.AddLookup(time, "AAA" + std::to_string(100 + n), "212121").value());
  }
  std::vector<LookupId> seen;
  LookupId before = 0;
  for (;;) {
    // A before of 0 starts at the newest lookup; after that the last id of one page is where the
    // next begins. The 25 lookups come as 10, 10, 5 and then an empty page, which ends the loop.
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

// Adds a small history that the searches share. The order of adding matters: ABC123 is the oldest
// and DEF321 the newest, and the expected results are written newest first.
class HistorySearchTest : public HistoryContractTest {
 protected:
  void SetUp() override {
    Add("ABC123", {"Registreringsnummer: ABC123\nM\xE4rke: Volvo\nModell: V70\nF\xE4rg: R\xF6"
                   "d"});
    Add("XYZ789", {"M\xE4rke: Saab\nModell: 9-5",
                   "\xC4gare: \xC5sa \xD6"
                   "berg\nF\xE4rg: Bl\xE5"});
    Add("ROD456", {"M\xE4rke: Volvo\nF\xE4rg: Svart"});
    // No pages at all, so only its registration number can make a search find it.
    Add("DEF321", {});
  }
  void Add(const std::string& registration, const std::vector<std::string>& texts) {
    const LookupId id = store_.AddLookup(1'800'000'000, registration, "0").value();
    for (const std::string& text : texts) {
      // A failed ASSERT leaves only Add, not the test that called it, and needs Add to return
      // void.
      ASSERT_TRUE(store_.SetPageText(store_.AddPage(id, registration + ".tif").value(), text));
    }
  }
  // Open() can run here because the base fixture's fields are already built. store_ refers into
  // opened_ and must stay below it; being fields of the derived class, both go before the folder
  // and the notices do.
  std::unique_ptr<HistoryStore> opened_ = Open();
  HistoryStore& store_ = *opened_;
};

// Each typed word must begin some word of the lookup, in its registration number or on one of its
// pages, with case ignored but Å, Ä and Ö kept apart from A and O.
TEST_P(HistorySearchTest, FindsRegistrationNumbersAndWordsOfThePages) {
  struct Case {
    const char* name;
    // A std::string and not a plain pointer, since the last case holds a zero byte. Its length is
    // given as 11, five letters on each side of the zero; without it the text would end at
    // "volvo".
    std::string words;  // Windows-1252, as typed
    std::vector<std::string> found;
  };
  // The expected lists are chosen to tell the rules apart. Were AND NOT obeyed, "volvo AND NOT
  // svart" would find ABC123; as plain words, "and" and "not" stand in no lookup, so nothing is
  // found. "rod" finds ROD456 by its number but not ABC123, whose page says Röd.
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
    // The limit of 50 is well above the four lookups, so one call gives the full result. EXPECT
    // lets the remaining cases run after a failure, with c.name telling which one it was.
    EXPECT_EQ(c.found, Registrations(store_.Search(c.words, 0, 50))) << c.name;
  }
  EXPECT_TRUE(notices_.said.empty()) << notices_.All();
}

// Whatever one character of the code page is to the index, typed alone it finds something: the
// page that holds it as a word, or, when the index takes it for punctuation, every lookup.
TEST_P(HistorySearchTest, EachCharacterAloneFindsItsPageOrIsNothingToSearchFor) {
  std::string every;
  // Counts in an int, as a one-byte counter could never pass 0xFF and the loop would not end. The
  // blank after each character makes it a word of its own.
  for (int byte = 0x21; byte <= 0xFF; ++byte) {
    every += static_cast<char>(byte);
    every += ' ';
  }
  // Added after the four from SetUp, so it is the newest and comes first even when a character
  // counts as punctuation and the search returns everything.
  Add("ALL001", {every});
  for (int byte = 0x21; byte <= 0xFF; ++byte) {
    const std::vector<std::string> found =
        Registrations(store_.Search(std::string(1, static_cast<char>(byte)), 0, 50));
    EXPECT_FALSE(found.empty()) << "byte " << byte;
    EXPECT_EQ("ALL001", found.empty() ? "" : found.front()) << "byte " << byte;
  }
  EXPECT_TRUE(notices_.said.empty()) << notices_.All();
}

TEST_P(HistorySearchTest, TextReadLaterIsFoundAndReplacedTextIsForgotten) {
  const LookupId id = store_.AddLookup(1'800'000'000, "GHI654", "0").value();
  const PageId page = store_.AddPage(id, "GHI654.tif").value();
  EXPECT_TRUE(Registrations(store_.Search("Toyota", 0, 50)).empty());
  ASSERT_TRUE(store_.SetPageText(page, "M\xE4rke: Toyota"));
  EXPECT_EQ(std::vector<std::string>{"GHI654"}, Registrations(store_.Search("Toyota", 0, 50)));
  // Setting the text again must also take the old words out of the index: Toyota has to vanish,
  // not merely Opel be added.
  ASSERT_TRUE(store_.SetPageText(page, "M\xE4rke: Opel"));
  EXPECT_TRUE(Registrations(store_.Search("Toyota", 0, 50)).empty());
  EXPECT_EQ(std::vector<std::string>{"GHI654"}, Registrations(store_.Search("opel", 0, 50)));
}

TEST_P(HistorySearchTest, PagesThroughManyMatches) {
  for (int n = 0; n < 30; ++n) Add("VOL" + std::to_string(100 + n), {"M\xE4rke: Volvo"});
  std::vector<std::string> seen;
  LookupId before = 0;
  // Fetches the next page in the loop's condition and stops at an empty one. With 32 matches and a
  // limit of 7, that is four full pages, one of 4 and the empty one.
  for (std::vector<HistoryLookup> page; !(page = store_.Search("volvo", before, 7)).empty();) {
    for (const HistoryLookup& lookup : page) seen.push_back(lookup.registration);
    before = page.back().id;
  }
  // The 30 added here plus ROD456 and ABC123 from SetUp, which are older and so come last. A
  // lookup repeated or skipped where two pages meet would change the count.
  ASSERT_EQ(32u, seen.size());
  EXPECT_EQ("VOL129", seen.front());
  EXPECT_EQ("ROD456", seen[30]);
  EXPECT_EQ("ABC123", seen[31]);
}

// The known answer: the number's newest lookup, by the entry exactly as typed, whatever the clock
// did in between.
TEST_P(HistoryContractTest, LastLookupOfANumberIsItsNewest) {
  const std::unique_ptr<HistoryStore> opened = Open();
  HistoryStore& store = *opened;
  const LookupId first = store.AddLookup(1'800'000'000, "ABC123", "212223123").value();
  ASSERT_TRUE(store.SetOutcome(first, "Upptaget."));
  const LookupId other = store.AddLookup(1'800'000'100, "XYZ999", "939494999").value();
  // Added later with an earlier time: still the newest.
  const LookupId answered = store.AddLookup(1'700'000'000, "ABC123", "212223123").value();
  ASSERT_TRUE(store.AddPage(answered, "/f/1.tif"));
  ASSERT_TRUE(store.AddPage(answered, "/f/2.tif"));
  const LookupId blank = store.AddLookup(1'800'000'200, "ABC1 3", "2122231 3").value();
  // Unlike Search, LastLookup takes no beginnings, other case or stray blanks: "ABC12", "abc123"
  // and "ABC123 " find nothing, while "ABC1 3" finds the lookup stored with that very blank.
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
    // Must stop the test on a mismatch, because the lines below read both optionals once last is
    // known to hold a value.
    ASSERT_EQ(c.found.has_value(), last.has_value());
    if (!last) continue;
    EXPECT_EQ(*c.found, last->id);
    EXPECT_EQ(c.typed, last->registration);
    EXPECT_EQ(c.pages, last->page_count);
  }
  // With the newest gone, the earlier lookup of the same number takes its place, along with its
  // own outcome.
  ASSERT_TRUE(store.Delete(answered));
  EXPECT_EQ(first, store.LastLookup("ABC123").value().id);
  EXPECT_EQ("Upptaget.", store.LastLookup("ABC123").value().outcome);
  EXPECT_TRUE(notices_.said.empty()) << notices_.All();
}

// The whole history in batches, oldest first, each lookup with its pages in order: a batch's pages
// never stray into the lookup before or after it.
TEST_P(HistoryContractTest, OldestFirstGivesEveryLookupWithItsPagesInBatches) {
  const std::unique_ptr<HistoryStore> opened = Open();
  HistoryStore& store = *opened;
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
  // Here the cursor runs upward: 0 starts at the oldest, and each batch continues after the last
  // id of the one before. Seven lookups come as 3, 3, 1 and then an empty batch.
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
    // The pages given in the first loop, 0, 1, 2, 0, 1, 2, 0, plus the late one for n = 1, which
    // makes two there.
    const int pages = n % 3 + (n == 1 ? 1 : 0);
    ASSERT_EQ(pages, static_cast<int>(lookup.pages.size()));
    EXPECT_EQ(pages, lookup.page_count);
    for (int page = 0; page < pages; ++page) {
      EXPECT_EQ(page + 1, lookup.pages[static_cast<std::size_t>(page)].number);
    }
    // Only n = 2 and n = 5 have two pages, the first read and the second not, so a text landing on
    // the wrong page shows up here.
    if (n % 3 == 2) {
      EXPECT_EQ("Text " + std::to_string(n), lookup.pages[0].text.value_or("unread"));
      EXPECT_FALSE(lookup.pages[1].text.has_value());
    }
  }
  // The late page was stored after those of all the other lookups, yet must come back as page 2 of
  // its own.
  EXPECT_EQ("/f/1-late", all[1].pages[1].file);
}

TEST_P(HistoryContractTest, DeletingALookupRemovesItsPagesFromTheDisk) {
  const std::unique_ptr<HistoryStore> opened = Open();
  HistoryStore& store = *opened;
  // Writes a real file for each page, so that Delete has something on the disk to remove, and
  // gives the pages a shared word, Volvo, so that one search covers both lookups.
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
  // Checked through Search as well as List: the deleted lookup's words must leave the index too,
  // not just its row the list.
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
  // Counted past the store: only KEP111's page is left, so both pages of GON222 are gone and
  // late.tif left no row behind.
  EXPECT_EQ("1", Raw("SELECT count(*) FROM page"));
  if (Sqlite()) {
    EXPECT_EQ("ok", RawDatabase(path_).Integrity());
  }
}

// googletest ties TEST_P cases to the fixture they name, so the derived search fixture needs its
// own line; the contract cases are not run again through it.
INSTANTIATE_TEST_SUITE_P(Kinds, HistoryContractTest, ::testing::Values("sqlite", "postgresql"));
INSTANTIATE_TEST_SUITE_P(Kinds, HistorySearchTest, ::testing::Values("sqlite", "postgresql"));

}  // namespace
}  // namespace pelmora
