// The history shared by several desks on a real PostgreSQL server of the test's own: desks
// writing at once, the server gone and back while lookups are made, a newer program's layout,
// and two sessions with settings files of their own on one server.
#include "history/server/shared_history.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "history/server/pg_history.h"
#include "history/sqlite_history.h"
#include "history_test_support.h"
#include "postgres_server.h"
#include "quiet_call.h"
#include "scoped_env.h"
#include "session/known_answer.h"
#include "session/session.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

using test_support::Notices;
using test_support::PostgresServer;
using test_support::ReadBytes;
using test_support::Registrations;
using test_support::ScopedEnv;
using test_support::TempFolder;
using test_support::WriteBytes;

constexpr std::int64_t kTime = 1'800'000'000;

// Records each box and answers No (Avbryt): a question before calling keeps the call from being
// made.
class DecliningBoxes : public MessageBoxes {
 public:
  MessageAnswer Show(std::string_view, std::string_view text, MessageIcon,
                     MessageButtons) override {
    shown.emplace_back(text);
    return MessageAnswer::Cancel;
  }
  std::vector<std::string> shown;
};

class SharedHistoryTest : public ::testing::Test {
 protected:
  PgHistory::Place Desk(const std::string& desk) {
    return PgHistory::Place{database_, desk, folder_.File(desk + "/copies"), 3};
  }
  // A desk's shared history, its own file in its own folder; the server tried at every call.
  std::unique_ptr<SharedHistory> Shared(const std::string& desk, Notices& notices) {
    return std::make_unique<SharedHistory>(folder_.File(desk + "/history.sqlite"), Desk(desk),
                                           notices.Sink(), std::chrono::seconds(0));
  }
  std::string DatabaseName() const { return database_.substr(database_.rfind("dbname=") + 7); }
  std::string Count(const std::string& where = "") {
    return PostgresServer::One(database_, "SELECT count(*) FROM pelmora.lookup " + where);
  }
  // A page file as received, with bytes of its own.
  std::string Page(const std::string& name) {
    const std::string file = folder_.File(name);
    WriteBytes(file, "II*\0" + name + std::string(20000, '\x5A'));
    return file;
  }

  PostgresServer server_;
  std::string database_ = server_.NewDatabase();
  TempFolder folder_;
};

// A desk left idle while the server restarts finds its connection gone only at its next call:
// that call gets a new one and is answered, with nothing told and nothing left to the desk alone.
TEST_F(SharedHistoryTest, AServerRestartedWhileTheDeskIdlesGoesUnnoticed) {
  Notices notices;
  const auto desk = Shared("DESK1", notices);
  ASSERT_TRUE(desk->AddLookup(kTime, "AAA111", "1"));
  EXPECT_EQ("1", Count());
  server_.Kill();
  server_.Start();
  const std::optional<HistoryLookup> known = desk->LastLookup("AAA111");
  ASSERT_TRUE(known);
  EXPECT_GT(known->id, 0) << "the server's";
  EXPECT_TRUE(desk->Online());
  ASSERT_TRUE(desk->AddLookup(kTime + 1, "BBB222", "2"));
  EXPECT_EQ("2", Count());
  EXPECT_TRUE(notices.said.empty()) << notices.All();
}

// A desk that begins to share sends the lookups it made before, with their pages, once: its
// earlier answers are known at every desk.
TEST_F(SharedHistoryTest, LookupsMadeBeforeSharingAreSentOnce) {
  const std::string file = folder_.File("DESK1/history.sqlite");
  {
    SqliteHistory alone(file);
    for (int n = 0; n < 3; ++n) {
      const std::string registration = "OLD" + std::to_string(100 + n);
      const LookupId id = alone.AddLookup(kTime + n, registration, "1").value();
      const PageId page = alone.AddPage(id, Page(registration + ".tif")).value();
      ASSERT_TRUE(alone.SetPageText(page, "M\xE4rke: Saab " + registration));
      ASSERT_TRUE(alone.SetOutcome(id, "Klart"));
    }
  }
  Notices notices;
  const auto desk = Shared("DESK1", notices);
  const std::optional<HistoryLookup> known = desk->LastLookup("OLD101");
  ASSERT_TRUE(known);
  EXPECT_GT(known->id, 0) << "now the server's";
  EXPECT_EQ("3", Count());
  EXPECT_EQ("3", PostgresServer::One(database_,
                                     "SELECT count(*) FROM pelmora.page WHERE length(image) > "
                                     "20000 AND text LIKE 'Märke: Saab OLD%'"));
  ASSERT_TRUE(desk->AddLookup(kTime + 10, "NEW111", "2"));
  EXPECT_EQ("4", Count()) << "none sent twice";
  Notices others;
  const auto colleague = Shared("DESK2", others);
  EXPECT_EQ(1u, colleague->Search("saab old102", 0, 10).size());
  EXPECT_TRUE(notices.said.empty()) << notices.All();
}

// The setting pointed at another database (or the firm's database made anew): the ids this desk
// kept are the old history's and mean nothing there. Its lookups go to the new one, and a lookup
// of the new one is never taken for one of the desk's own that had the same id on the old server.
TEST_F(SharedHistoryTest, AnotherServersIdsAreNeverTakenForThisOnes) {
  const std::string file = folder_.File("DESK1/history.sqlite");
  const std::string page = Page("AAA111.tif");
  Notices notices;
  {
    SharedHistory desk(file, Desk("DESK1"), notices.Sink(), std::chrono::seconds(0));
    const LookupId id = desk.AddLookup(kTime, "AAA111", "1").value();
    ASSERT_TRUE(desk.AddPage(id, page));
    ASSERT_TRUE(desk.AddLookup(kTime + 1, "AAA222", "1"));
    EXPECT_EQ("2", Count());
  }
  const std::string other = server_.NewDatabase();
  PgHistory::Place elsewhere = Desk("DESK2");
  elsewhere.server = other;
  {
    SharedHistory colleague(folder_.File("DESK2/history.sqlite"), elsewhere, notices.Sink(),
                            std::chrono::seconds(0));
    ASSERT_TRUE(colleague.AddLookup(kTime + 2, "XXX999", "9"));
  }
  const LookupId colleagues = std::stoll(
      PostgresServer::One(other, "SELECT id FROM pelmora.lookup WHERE registration = 'XXX999'"));
  ASSERT_EQ(1, colleagues) << "the id AAA111 had on the first server";

  PgHistory::Place moved = Desk("DESK1");
  moved.server = other;
  SharedHistory desk(file, moved, notices.Sink(), std::chrono::seconds(0));
  // Newest added first: the desk's, sent to the new server now.
  EXPECT_EQ((std::vector<std::string>{"AAA222", "AAA111", "XXX999"}),
            Registrations(desk.List(0, 10)));
  EXPECT_EQ("3", PostgresServer::One(other, "SELECT count(*) FROM pelmora.lookup"));
  ASSERT_TRUE(desk.Delete(colleagues));
  EXPECT_EQ((std::vector<std::string>{"AAA222", "AAA111"}), Registrations(desk.List(0, 10)));
  EXPECT_TRUE(std::filesystem::exists(page)) << "the desk's own page is kept";
  EXPECT_TRUE(notices.said.empty()) << notices.All();
}

// The server gone in the middle of reading the history in batches (an export, the window's list):
// what follows is nothing, never this desk's own history over again from its start.
TEST_F(SharedHistoryTest, TheServerGoneMidwayRepeatsNothing) {
  Notices notices;
  const auto desk = Shared("DESK1", notices);
  for (int n = 0; n < 4; ++n) {
    ASSERT_TRUE(desk->AddLookup(kTime + n, "AAA" + std::to_string(100 + n), "1"));
  }
  const std::vector<HistoryLookup> oldest = desk->OldestFirst(0, 2);
  const std::vector<HistoryLookup> newest = desk->List(0, 2);
  ASSERT_EQ(2u, oldest.size());
  ASSERT_EQ(2u, newest.size());
  server_.Kill();
  EXPECT_TRUE(desk->OldestFirst(oldest.back().id, 2).empty());
  EXPECT_TRUE(desk->List(newest.back().id, 2).empty());
  EXPECT_EQ(1u, notices.said.size()) << notices.All();
}

// A lookup the server refuses (here by a rule the firm added) stays on the desk and is tried again
// later; the lookups after it are shared all the same.
TEST_F(SharedHistoryTest, ALookupTheServerRefusesHoldsUpNoOther) {
  Notices notices;
  const auto desk = Shared("DESK1", notices);
  ASSERT_TRUE(desk->AddLookup(kTime, "AAA111", "1"));
  PostgresServer::Query(database_,
                        "ALTER TABLE pelmora.lookup ADD CONSTRAINT firm_rule "
                        "CHECK (registration <> 'BAD666')");
  ASSERT_TRUE(desk->AddLookup(kTime + 1, "BAD666", "2")) << "kept on the desk";
  ASSERT_TRUE(desk->AddLookup(kTime + 2, "CCC333", "3"));
  ASSERT_TRUE(desk->AddLookup(kTime + 3, "DDD444", "4"));
  EXPECT_EQ("3", Count());
  EXPECT_EQ("0", Count("WHERE registration = 'BAD666'"));
  const std::optional<HistoryLookup> kept = desk->LastLookup("BAD666");
  ASSERT_TRUE(kept);
  EXPECT_LT(kept->id, 0) << "this desk's own, not yet on the server";
  EXPECT_FALSE(notices.said.empty());
}

// A delete the server refuses (here by a rule the firm added) removes nothing at the desk either:
// not the lookup, not its page file.
TEST_F(SharedHistoryTest, ADeleteTheServerRefusesKeepsTheDesksCopy) {
  Notices notices;
  const auto desk = Shared("DESK1", notices);
  const LookupId mine = desk->AddLookup(kTime, "AAA111", "1").value();
  const std::string page = Page("AAA111.tif");
  ASSERT_TRUE(desk->AddPage(mine, page));
  const std::vector<HistoryLookup> listed = desk->List(0, 10);
  ASSERT_EQ(1u, listed.size());
  ASSERT_GT(listed[0].id, 0) << "on the server";
  PostgresServer::Query(database_,
                        "CREATE FUNCTION pelmora.keep() RETURNS trigger LANGUAGE plpgsql AS "
                        "$$BEGIN RAISE EXCEPTION 'kept by the firm'; END$$;"
                        "CREATE TRIGGER keep BEFORE DELETE ON pelmora.lookup "
                        "FOR EACH ROW EXECUTE FUNCTION pelmora.keep()");
  EXPECT_FALSE(desk->Delete(listed[0].id));
  EXPECT_TRUE(std::filesystem::exists(page));
  EXPECT_EQ(1u, desk->List(0, 10).size());
  server_.Kill();
  EXPECT_EQ(1u, desk->List(0, 10).size()) << "and on the desk";
}

// Desks in processes of their own, each writing many lookups with a page and its text as fast as
// it can, all at once: every lookup arrives whole, under its own desk, with its own page.
TEST_F(SharedHistoryTest, DesksWritingAtOnceNeitherLoseNorMergeLookups) {
  constexpr int kDesks = 3;
  constexpr int kEach = 150;
  int go[2];
  ASSERT_EQ(0, ::pipe(go));
  std::vector<pid_t> desks;
  for (int desk = 0; desk < kDesks; ++desk) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(go[1]);
      char start;
      if (::read(go[0], &start, 1) != 0) ::_exit(3);  // all start as the pipe closes
      PgHistory history(Desk("DESK" + std::to_string(desk)));
      int failed = 0;
      for (int n = 0; n < kEach; ++n) {
        const std::string registration =
            std::string(1, static_cast<char>('A' + desk)) + "AA" + std::to_string(100 + n);
        const std::optional<LookupId> id = history.AddLookup(kTime + n, registration, "1");
        const std::optional<PageId> page = id ? history.AddPage(*id, "/f/" + registration) : id;
        if (!page || !history.SetPageText(*page, "Reg " + registration) ||
            !history.SetOutcome(*id, "Klart " + registration)) {
          ++failed;
        }
      }
      ::_exit(failed == 0 ? 0 : 1);
    }
    desks.push_back(child);
  }
  ::close(go[0]);
  ::close(go[1]);
  for (const pid_t desk : desks) {
    int status = 0;
    ::waitpid(desk, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a desk's write failed";
  }
  EXPECT_EQ(std::to_string(kDesks * kEach), Count());
  // Each lookup its own desk's, with its own one page and outcome.
  EXPECT_EQ("0", Count("l WHERE substr(registration, 1, 1) <> chr(65 + substr(desk, 5)::int) "
                       "OR outcome <> 'Klart ' || registration "
                       "OR (SELECT count(*) FROM pelmora.page p WHERE p.lookup = l.id AND "
                       "    p.text = 'Reg ' || l.registration) <> 1"));
  EXPECT_EQ(std::to_string(kDesks * kEach),
            PostgresServer::One(database_,
                                "SELECT count(DISTINCT registration) FROM "
                                "pelmora.lookup"));
}

// The server killed while lookups are made, and started again: every lookup is kept on the desk
// meanwhile, shown, and sent once when the server answers; the user is told once per outage.
TEST_F(SharedHistoryTest, LookupsMadeWhileTheServerIsGoneAreSharedOnceWhenItIsBack) {
  Notices notices;
  const auto desk = Shared("DESK1", notices);
  const LookupId before = desk->AddLookup(kTime, "AAA111", "1").value();
  ASSERT_TRUE(desk->SetOutcome(before, "Klart"));
  EXPECT_EQ("1", Count());

  server_.Kill();
  std::vector<LookupId> made;
  for (int n = 0; n < 3; ++n) {
    const std::string registration = "BBB" + std::to_string(200 + n);
    const std::optional<LookupId> id = desk->AddLookup(kTime + n, registration, "2");
    ASSERT_TRUE(id) << "the lookup is kept on the desk";
    const std::optional<PageId> page = desk->AddPage(*id, Page(registration + ".tif"));
    ASSERT_TRUE(page);
    ASSERT_TRUE(desk->SetPageText(*page, "M\xE4rke: Volvo " + registration));
    ASSERT_TRUE(desk->SetOutcome(*id, "Klart"));
    made.push_back(*id);
  }
  ASSERT_EQ(1u, notices.said.size()) << notices.All();
  EXPECT_NE(std::string::npos, notices.said[0].find("kan inte n\xE5s")) << notices.said[0];
  EXPECT_NE(std::string::npos, notices.said[0].find("delas n\xE4r servern svarar igen"));
  // libpq's words, which it breaks over indented lines, come on one line in the box.
  EXPECT_EQ(std::string::npos, notices.said[0].find_first_of("\n\t")) << notices.said[0];
  // Meanwhile the desk's own history answers.
  EXPECT_EQ((std::vector<std::string>{"BBB202", "BBB201", "BBB200", "AAA111"}),
            Registrations(desk->List(0, 10)));
  EXPECT_EQ(made[1], desk->LastLookup("BBB201").value().id);
  EXPECT_EQ(1, desk->Get(made[1]).value().page_count);

  server_.Start();
  // The first call that may try the server sends what waited, before it answers: even the look-up
  // of a number only this desk has, which needs nothing of the server.
  const std::optional<HistoryLookup> known = desk->LastLookup("BBB201");
  ASSERT_TRUE(known);
  EXPECT_GT(known->id, 0) << "now the server's";
  EXPECT_EQ("4", Count());
  EXPECT_EQ((std::vector<std::string>{"BBB202", "BBB201", "BBB200", "AAA111"}),
            Registrations(desk->List(0, 10)));
  EXPECT_EQ("3", PostgresServer::One(database_,
                                     "SELECT count(*) FROM pelmora.page WHERE length(image) > "
                                     "20000 AND text LIKE 'Märke: Volvo BBB%'"));
  const std::vector<HistoryLookup> found = desk->Search("volvo", 0, 10);
  ASSERT_EQ(3u, found.size());
  EXPECT_GT(found[0].id, 0) << "now the server's";

  // Writes after it send only what they change.
  ASSERT_TRUE(desk->SetOutcome(made[0], "Klart igen"));
  desk->Share();
  EXPECT_EQ("4", Count());
  EXPECT_EQ("Klart igen",
            PostgresServer::One(
                database_, "SELECT outcome FROM pelmora.lookup WHERE registration = 'BBB200'"));

  // A second outage is told again, once.
  server_.Kill();
  ASSERT_TRUE(desk->AddLookup(kTime, "CCC300", "3"));
  ASSERT_TRUE(desk->AddLookup(kTime, "CCC301", "3"));
  EXPECT_EQ(2u, notices.said.size()) << notices.All();
  server_.Start();
  desk->Share();
  EXPECT_EQ("6", Count());
}

// What the desk may do with one of its own lookups made while the server was away (it has one page
// from then), and what the server's row shows once it has been done.
struct OwnLookupAction {
  const char* name;
  // Whether it was done.
  std::function<bool(SharedHistory& desk, LookupId mine, PageId page, const std::string& file)> act;
  const char* query;  // on the server: its first column
  const char* shows;
};

// The lookup's page numbers on the server with their texts, and whether each has its image.
constexpr const char* kPagesOnServer =
    "SELECT string_agg(p.number || ':' || coalesce(p.text, '-') || ':' || "
    "  (length(p.image) > 20000)::text, ',' ORDER BY p.number) "
    "FROM pelmora.page p JOIN pelmora.lookup l ON l.id = p.lookup "
    "WHERE l.registration = 'BBB200'";

const OwnLookupAction kOwnLookupActions[] = {
    {"Get",
     [](SharedHistory& desk, LookupId mine, PageId, const std::string&) {
       const std::optional<HistoryLookup> opened = desk.Get(mine);
       return opened && opened->registration == "BBB200" && opened->pages.size() == 1;
     },
     kPagesOnServer, "1:-:true"},
    {"SetOutcome",
     [](SharedHistory& desk, LookupId mine, PageId, const std::string&) {
       return desk.SetOutcome(mine, "Upptaget.");
     },
     "SELECT outcome FROM pelmora.lookup WHERE registration = 'BBB200'", "Upptaget."},
    {"AddPage",
     [](SharedHistory& desk, LookupId mine, PageId, const std::string& file) {
       return desk.AddPage(mine, file).has_value();
     },
     kPagesOnServer, "1:-:true,2:-:true"},
    {"SetPageText",
     [](SharedHistory& desk, LookupId, PageId page, const std::string&) {
       return desk.SetPageText(page, "Volvo V70");
     },
     kPagesOnServer, "1:Volvo V70:true"},
};

void PrintTo(const OwnLookupAction& action, std::ostream* out) {
  *out << action.name;
}

class SharedHistoryBackTest : public SharedHistoryTest,
                              public ::testing::WithParamInterface<OwnLookupAction> {};

// The server back, the first thing done with a lookup the desk made meanwhile sends what waited
// there and then, with no other call needed, and is done on the server's row as well.
TEST_P(SharedHistoryBackTest, AnActionOnALookupMadeWhileAwaySharesWhatWaited) {
  Notices notices;
  const auto desk = Shared("DESK1", notices);
  ASSERT_TRUE(desk->AddLookup(kTime, "AAA111", "1"));
  ASSERT_EQ("1", Count());

  server_.Kill();
  const LookupId mine = desk->AddLookup(kTime + 1, "BBB200", "2").value();
  const PageId page = desk->AddPage(mine, Page("BBB200.tif")).value();
  server_.Start();

  ASSERT_TRUE(GetParam().act(*desk, mine, page, Page("BBB200_2.tif")));
  EXPECT_EQ("2", Count());
  EXPECT_EQ(GetParam().shows, PostgresServer::One(database_, GetParam().query));
  EXPECT_TRUE(desk->Online());
}

INSTANTIATE_TEST_SUITE_P(OwnLookup, SharedHistoryBackTest, ::testing::ValuesIn(kOwnLookupActions),
                         [](const ::testing::TestParamInfo<OwnLookupAction>& row) {
                           return std::string(row.param.name);
                         });

// The page ids the desk gives stay good when its lookup reaches the server: the one given while
// the server was away, and those given after, by adding a page through the desk's id of the lookup
// or the server's, or by opening it. The text read from each page lands on the server's row, is
// found there, and stays when the lookup is sent again.
TEST_F(SharedHistoryTest, TheDesksPageIdsNameTheServersPages) {
  Notices notices;
  const auto desk = Shared("DESK1", notices);
  ASSERT_TRUE(desk->AddLookup(kTime, "AAA111", "1"));
  server_.Kill();
  const LookupId mine = desk->AddLookup(kTime + 1, "BBB200", "2").value();
  const PageId away = desk->AddPage(mine, Page("BBB200_1.tif")).value();
  server_.Start();
  desk->Share();
  ASSERT_EQ("2", Count());
  const LookupId shared = desk->LastLookup("BBB200").value().id;
  ASSERT_GT(shared, 0) << "the server's";

  const PageId through_mine = desk->AddPage(mine, Page("BBB200_2.tif")).value();
  const PageId through_shared = desk->AddPage(shared, Page("BBB200_3.tif")).value();
  ASSERT_TRUE(desk->AddPage(mine, Page("BBB200_4.tif")));
  const std::vector<HistoryPage> opened = desk->Get(shared).value().pages;
  ASSERT_EQ(4u, opened.size());
  const struct {
    PageId id;
    const char* text;
  } pages[] = {
      {away, "Saab"}, {through_mine, "Scania"}, {through_shared, "Volvo"}, {opened[3].id, "Opel"}};
  for (const auto& page : pages) {
    SCOPED_TRACE(page.text);
    EXPECT_TRUE(desk->SetPageText(page.id, page.text));
  }
  const std::string on_server =
      "SELECT string_agg(number || ':' || coalesce(text, '-'), ',' "
      "ORDER BY number) FROM pelmora.page WHERE lookup = " +
      std::to_string(shared);
  EXPECT_EQ("1:Saab,2:Scania,3:Volvo,4:Opel", PostgresServer::One(database_, on_server));
  ASSERT_TRUE(desk->SetOutcome(mine, "Klart"));
  EXPECT_EQ("1:Saab,2:Scania,3:Volvo,4:Opel", PostgresServer::One(database_, on_server))
      << "the lookup sent again";
  for (const auto& page : pages) {
    SCOPED_TRACE(page.text);
    const std::vector<HistoryLookup> found = desk->Search(page.text, 0, 10);
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ(shared, found[0].id);
  }
  EXPECT_EQ("2", Count());
  EXPECT_EQ(1u, notices.said.size()) << notices.All();
}

// A desk that finds the layout being made by another desk, which then answers nothing more (its
// network gone in the middle), waits for it no longer than for any statement: the lookup stays on
// the desk and is shared once the other desk's work has ended.
TEST_F(SharedHistoryTest, ALayoutHeldUpElsewhereHoldsTheDeskNoLongerThanAStatement) {
  PGconn* other = PQconnectdb(database_.c_str());
  ASSERT_EQ(CONNECTION_OK, PQstatus(other)) << PQerrorMessage(other);
  // The lock desks take turns on while one makes the layout.
  for (const char* sql : {"BEGIN", "SELECT pg_advisory_xact_lock(7305212)"}) {
    PGresult* result = PQexec(other, sql);
    ASSERT_NE(PGRES_FATAL_ERROR, PQresultStatus(result)) << PQerrorMessage(other);
    PQclear(result);
  }
  Notices notices;
  const auto desk = Shared("DESK1", notices);
  // Returns once the server gives up the wait (lock_timeout), as for a refused write.
  ASSERT_TRUE(desk->AddLookup(kTime, "AAA111", "1")) << "kept on the desk";
  EXPECT_EQ("0", PostgresServer::One(
                     database_, "SELECT count(*) FROM pg_namespace WHERE nspname = 'pelmora'"));

  PQclear(PQexec(other, "COMMIT"));
  PQfinish(other);
  desk->Share();
  EXPECT_EQ("1", Count());
  EXPECT_EQ((std::vector<std::string>{"AAA111"}), Registrations(desk->List(0, 10)));
}

// A lookup sent again, as after a crash between the server's commit and the desk's record of it,
// is the same lookup there.
TEST_F(SharedHistoryTest, ALookupSentTwiceIsOneLookup) {
  Notices notices;
  PgHistory history(Desk("DESK1"), notices.Sink());
  SharedLookup lookup;
  lookup.key = history.NewKey();
  lookup.time = kTime;
  lookup.registration = "ABC123";
  lookup.pages.push_back({1, Page("ABC123.tif"), "M\xE4rke: Saab", true});
  const std::optional<LookupId> first = history.Share(lookup);
  lookup.outcome = "Klart";
  lookup.pages[0].with_image = false;
  const std::optional<LookupId> again = history.Share(lookup);
  ASSERT_TRUE(first);
  EXPECT_EQ(first, again);
  EXPECT_EQ("1", Count());
  EXPECT_EQ("Klart", history.Get(*first).value().outcome);
  EXPECT_EQ("1", PostgresServer::One(database_,
                                     "SELECT count(*) FROM pelmora.page WHERE image IS NOT NULL"));
  EXPECT_TRUE(notices.said.empty()) << notices.All();
}

// A server whose layout a newer program made: nothing there changes, the user is told, and the
// shared history keeps the desk's lookups on the desk.
TEST_F(SharedHistoryTest, ANewerLayoutOnTheServerIsLeftAlone) {
  PostgresServer::Query(database_,
                        "CREATE SCHEMA pelmora;"
                        "CREATE TABLE pelmora.layout (version integer NOT NULL);"
                        "INSERT INTO pelmora.layout VALUES (99);"
                        "CREATE TABLE pelmora.lookup (id bigint, something_new text);");
  const auto layout = [&] {
    return PostgresServer::Query(database_,
                                 "SELECT table_name || '.' || column_name FROM "
                                 "information_schema.columns WHERE table_schema = 'pelmora' "
                                 "ORDER BY 1");
  };
  const std::vector<std::string> before = layout();
  {
    Notices notices;
    PgHistory history(Desk("DESK1"), notices.Sink());
    EXPECT_FALSE(history.AddLookup(kTime, "NEW111", "1"));
    EXPECT_TRUE(history.List(0, 10).empty());
    ASSERT_EQ(2u, notices.said.size()) << notices.All();
    EXPECT_EQ(0u, notices.said[0].find("Historiken p\xE5 servern host="));
    EXPECT_NE(std::string::npos, notices.said[0].find("nyare version av Pelmora och l\xE4mnas"));
  }
  {
    Notices notices;
    const auto desk = Shared("DESK2", notices);
    ASSERT_TRUE(desk->AddLookup(kTime, "NEW222", "2"));
    ASSERT_TRUE(desk->AddLookup(kTime, "NEW333", "3"));
    EXPECT_EQ((std::vector<std::string>{"NEW333", "NEW222"}), Registrations(desk->List(0, 10)));
    // Once, and true: the lookups are kept on the desk.
    ASSERT_EQ(1u, notices.said.size()) << notices.All();
    EXPECT_NE(std::string::npos, notices.said[0].find("nyare version av Pelmora och l\xE4mnas "
                                                      "or\xF6rd. Uppslagen sparas p\xE5 den h\xE4r "
                                                      "datorn."))
        << notices.said[0];
  }
  EXPECT_EQ(before, layout());
  EXPECT_EQ("99", PostgresServer::One(database_, "SELECT version FROM pelmora.layout"));
  EXPECT_EQ("0", Count());
}

// A password belongs in ~/.pgpass: a setting that names one is refused before anything is sent,
// and the desk keeps its lookups.
TEST_F(SharedHistoryTest, ASettingWithAPasswordIsRefused) {
  Notices notices;
  PgHistory::Place place = Desk("DESK1");
  place.server = database_ + " password=secret";
  SharedHistory desk(folder_.File("history.sqlite"), place, notices.Sink(),
                     std::chrono::seconds(0));
  ASSERT_TRUE(desk.AddLookup(kTime, "ABC123", "1"));
  EXPECT_EQ(std::vector<std::string>{"ABC123"}, Registrations(desk.List(0, 10)));
  ASSERT_EQ(1u, notices.said.size()) << notices.All();
  EXPECT_NE(std::string::npos, notices.said[0].find("~/.pgpass"));
  EXPECT_EQ(std::string::npos, notices.said[0].find("secret"));
  EXPECT_EQ("0", PostgresServer::One(database_,
                                     "SELECT count(*) FROM pg_namespace WHERE nspname "
                                     "= 'pelmora'"))
      << "the server was not even connected to";
}

// Two desks, each with its own file: what one looks up the other sees as known, with the desk that
// made it, and opens its answer from a copy of the page.
TEST_F(SharedHistoryTest, ADesksAnswerIsKnownAndOpensAtAnother) {
  Notices first_notices;
  Notices second_notices;
  const auto first = Shared("DESK1", first_notices);
  const auto second = Shared("DESK2", second_notices);
  const std::string file = Page("ABC123_sida1.tif");
  const LookupId made = first->AddLookup(kTime, "ABC123", "212223123").value();
  ASSERT_TRUE(first->SetPageText(first->AddPage(made, file).value(), "M\xE4rke: Volvo"));

  const std::optional<HistoryLookup> known = second->LastLookup("ABC123");
  ASSERT_TRUE(known);
  EXPECT_EQ("DESK1", known->desk);
  EXPECT_EQ(1, known->page_count);
  EXPECT_TRUE(AskBeforeCallingAgain(*known, kTime + 60, 30));
  EXPECT_EQ("", first->LastLookup("ABC123").value().desk) << "its own desk's";

  const std::optional<HistoryLookup> opened = second->Get(known->id);
  ASSERT_TRUE(opened);
  ASSERT_EQ(1u, opened->pages.size());
  EXPECT_NE(file, opened->pages[0].file);
  EXPECT_EQ(ReadBytes(file), ReadBytes(opened->pages[0].file)) << opened->pages[0].file;
  EXPECT_EQ("M\xE4rke: Volvo", opened->pages[0].text.value_or(""));
  EXPECT_EQ(1u, second->Search("volvo", 0, 10).size());

  // Deleted at one desk, gone at both, its copy too.
  ASSERT_TRUE(second->Delete(known->id));
  EXPECT_FALSE(first->LastLookup("ABC123"));
  EXPECT_FALSE(std::filesystem::exists(opened->pages[0].file));
  EXPECT_TRUE(first_notices.said.empty()) << first_notices.All();
  EXPECT_TRUE(second_notices.said.empty()) << second_notices.All();
}

// The same through two sessions, each with a settings file and a data folder of its own.
TEST_F(SharedHistoryTest, TwoSessionsOnOneServerShareTheirLookups) {
  const auto session = [&](const std::string& name) {
    const std::string ini = folder_.File(name + ".ini");
    WriteBytes(ini, "[History]\r\nServer=" + database_ + "\r\n");
    const ScopedEnv data("XDG_DATA_HOME", folder_.File(name + "-data").c_str());
    return std::make_unique<Session>(ini, folder_.File("locks"));
  };
  const auto first = session("first");
  const auto second = session("second");
  first->Lookups().CallDialled("XYZ789", "939494789");
  first->Lookups().CallEnded("Upptaget.");
  const std::optional<HistoryLookup> known = second->KnownAnswer("XYZ789");
  ASSERT_TRUE(known);
  EXPECT_EQ("Upptaget.", known->outcome);
  EXPECT_TRUE(std::filesystem::exists(folder_.File("first-data/pelmora/history.sqlite")));
  const std::vector<HistoryLookup> listed = second->History().List(0, 10);
  ASSERT_EQ(1u, listed.size());
  EXPECT_GT(listed[0].id, 0) << "the server's lookup, not one of the second desk's own";
}

// A desk of the firm with a settings file and a data folder of its own, on the test's server; its
// modem a plain file, which takes what a call writes.
std::unique_ptr<Session> DeskSession(TempFolder& folder, const std::string& server,
                                     const std::string& name, const std::string& more = "") {
  const std::string ini = folder.File(name + ".ini");
  WriteBytes(ini, "[Config]\r\nFaxNr=08123456\r\n[Ports]\r\nCOM1=" + folder.File(name + "-modem") +
                      "\r\n[History]\r\nServer=" + server + "\r\n" + more);
  const ScopedEnv data("XDG_DATA_HOME", folder.File(name + "-data").c_str());
  auto session = std::make_unique<Session>(ini, folder.File("locks"));
  session->LoadSettings();
  return session;
}

// Ring Upp for `registration` at `desk`: the boxes it brought up, declining a question, and whether
// the call was made (it is ended then).
struct Rung {
  std::vector<std::string> boxes;
  bool called = false;
};
Rung RingUpp(Session& desk, const std::string& registration) {
  test_support::QuietControls controls;
  DecliningBoxes boxes;
  desk.AttachCall(controls, boxes);
  desk.Keys().Convert(registration);
  desk.Call().ButtonPress();
  const bool called = desk.Call().Calling();
  desk.DetachCall(controls);
  return Rung{boxes.shown, called};
}

// The firm's server stops just after a colleague looked up ABC123 and had its answer. At another
// desk the known answer comes from that desk's copy of the firm's lookups, saying how old it is,
// and Ring Upp asks before paying for the answer again; the status line's words say the server is
// away. A desk that has never reached the server asks before any call, and the question can be
// turned off.
TEST_F(SharedHistoryTest, RingUppAsksBeforeCallingWhileTheServerIsAway) {
  const auto colleague = DeskSession(folder_, database_, "colleague");
  const auto desk = DeskSession(folder_, database_, "desk");
  EXPECT_EQ("", desk->History().ServerTrouble()) << "reached as its window comes up";

  HistoryStore& firm = colleague->History();
  const LookupId made = firm.AddLookup(colleague->Lookups().Now(), "ABC123", "212223123").value();
  ASSERT_TRUE(firm.SetOutcome(made, "L\xE4gg P\xE5"));
  ASSERT_TRUE(
      firm.SetPageText(firm.AddPage(made, Page("ABC123_sida1.tif")).value(), "M\xE4rke: Volvo"));
  EXPECT_EQ("1", Count("WHERE registration = 'ABC123'"));
  // The desk goes on with its day: the server answers it once more, about another number.
  EXPECT_FALSE(desk->KnownAnswer("XYZ789"));

  server_.Kill();
  const std::int64_t now = desk->Lookups().Now();
  const std::optional<HistoryLookup> known = desk->KnownAnswer("ABC123");
  ASSERT_TRUE(known);
  EXPECT_EQ(1, known->page_count);
  ASSERT_TRUE(known->known_as_of);
  EXPECT_LE(now - *known->known_as_of, 60) << "reached a moment ago";
  EXPECT_NE(std::string::npos,
            KnownAnswerText(*known, now)
                .find(", svar 1 sida (enligt historiken fr\xE5n servern, senast n\xE5"
                      "dd "))
      << KnownAnswerText(*known, now);
  const Rung rung = RingUpp(*desk, "ABC123");
  EXPECT_FALSE(rung.called);
  const std::vector<std::string>& asked = rung.boxes;
  ASSERT_EQ(1u, asked.size());
  EXPECT_EQ(0u, asked[0].find("ABC123 slogs upp i dag (enligt historiken fr\xE5n servern, senast "
                              "n\xE5"
                              "dd "))
      << asked[0];
  const std::string trouble = desk->History().ServerTrouble();
  EXPECT_EQ(0u, trouble.find("Den gemensamma historiken kan inte n\xE5s (senast n\xE5"
                             "dd "))
      << trouble;

  // Never reached: every number may have been looked up elsewhere.
  const auto newcomer = DeskSession(folder_, database_, "newcomer");
  const Rung unknown = RingUpp(*newcomer, "XYZ789");
  EXPECT_FALSE(unknown.called);
  const std::vector<std::string>& blind = unknown.boxes;
  ASSERT_FALSE(blind.empty());
  EXPECT_EQ(
      "Den gemensamma historiken har aldrig n\xE5tts fr\xE5n den h\xE4r datorn: om XYZ789 "
      "har slagits upp vid en annan dator syns det inte h\xE4r. Ringa \xE4nd\xE5?",
      blind[0]);
  EXPECT_NE(std::string::npos, newcomer->History().ServerTrouble().find("aldrig n\xE5"
                                                                        "dd"));
  // Turned off, the call goes ahead.
  const auto relaxed = DeskSession(folder_, database_, "relaxed", "AskWhenNotReachedMinutes=0\r\n");
  const Rung straight = RingUpp(*relaxed, "XYZ789");
  EXPECT_TRUE(straight.called);
  EXPECT_TRUE(straight.boxes.empty()) << straight.boxes[0];
}

// The copy follows the firm's history while the server answers: a colleague's outcome and page
// coming in after the lookup was copied, and a lookup deleted at another desk, are as the server
// has them when it goes away.
TEST_F(SharedHistoryTest, TheDesksCopyFollowsTheServerUntilItGoes) {
  Notices notices;
  Notices others;
  const auto desk = Shared("DESK1", notices);
  const auto colleague = Shared("DESK2", others);
  const LookupId answered = colleague->AddLookup(kTime, "ABC123", "1").value();
  ASSERT_TRUE(colleague->AddLookup(kTime + 1, "DEL666", "2"));
  EXPECT_FALSE(desk->LastLookup("NONE00")) << "copies both";
  ASSERT_TRUE(colleague->SetOutcome(answered, "L\xE4gg P\xE5"));
  ASSERT_TRUE(colleague->AddPage(answered, Page("ABC123.tif")));
  ASSERT_TRUE(colleague->AddPage(answered, Page("ABC123_2.tif")));
  const std::vector<HistoryLookup> listed = colleague->List(0, 10);
  ASSERT_EQ(2u, listed.size());
  ASSERT_TRUE(colleague->Delete(listed[0].id));
  EXPECT_FALSE(desk->LastLookup("NONE00"));

  server_.Kill();
  const std::optional<HistoryLookup> known = desk->LastLookup("ABC123");
  ASSERT_TRUE(known);
  EXPECT_EQ("L\xE4gg P\xE5", known->outcome);
  EXPECT_EQ(2, known->page_count);
  EXPECT_EQ("DESK2", known->desk);
  EXPECT_TRUE(known->known_as_of);
  EXPECT_FALSE(desk->LastLookup("DEL666"));

  // The desk's own lookup made meanwhile is newer than the copy's, and is the one known.
  const LookupId mine = desk->AddLookup(kTime + 10, "ABC123", "1").value();
  const std::optional<HistoryLookup> own = desk->LastLookup("ABC123");
  ASSERT_TRUE(own);
  EXPECT_EQ(mine, own->id);
  EXPECT_EQ("", own->desk);
}

// A server that refuses the login for want of a password says so, with the line for ~/.pgpass,
// not that it cannot be reached.
TEST_F(SharedHistoryTest, ARefusedLoginIsToldWithItsRemedy) {
  PostgresServer::Query(database_,
                        "CREATE ROLE clerk LOGIN PASSWORD 'right'; GRANT CREATE ON "
                        "DATABASE " +
                            DatabaseName() + " TO clerk");
  // The server asks every role but its own for a password from now on.
  server_.RequirePasswords();
  Notices notices;
  PgHistory::Place place = Desk("DESK1");
  place.server = database_ + " user=clerk";
  const ScopedEnv no_pgpass("PGPASSFILE", folder_.File("no-pgpass").c_str());
  SharedHistory desk(folder_.File("history.sqlite"), place, notices.Sink(),
                     std::chrono::seconds(0));
  ASSERT_TRUE(desk.AddLookup(kTime, "ABC123", "1")) << "kept on the desk";
  ASSERT_EQ(1u, notices.said.size()) << notices.All();
  const std::string& said = notices.said[0];
  EXPECT_NE(std::string::npos, said.find("tar inte emot inloggningen")) << said;
  EXPECT_NE(std::string::npos, said.find("no password supplied")) << said;
  EXPECT_EQ(std::string::npos, said.find("kan inte n\xE5s")) << said;
  const std::string line = said.substr(said.find("Skriv raden ") + 12);
  EXPECT_EQ(0u,
            line.find(server_.Folder() + ":" + server_.Port() + ":" + DatabaseName() + ":clerk:"))
      << said;
  EXPECT_NE(std::string::npos, said.find("chmod 600 ~/.pgpass")) << said;
  EXPECT_EQ(said, desk.ServerTrouble());

  // With the line written as told, the lookup goes to the server.
  const std::string pgpass = folder_.File("pgpass");
  WriteBytes(pgpass, line.substr(0, line.find("l\xF6senordet")) + "right\n");
  std::filesystem::permissions(
      pgpass, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const ScopedEnv with_pgpass("PGPASSFILE", pgpass.c_str());
  EXPECT_EQ("", desk.ServerTrouble());
  EXPECT_EQ("1", Count());
}

}  // namespace
}  // namespace pelmora
