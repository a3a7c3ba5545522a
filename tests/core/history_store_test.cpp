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

#include "history_test_support.h"
#include "raw_sqlite.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

using test_support::Notices;
using test_support::RawDatabase;
using test_support::ReadBytes;
using test_support::Registrations;
using test_support::TempFolder;
using test_support::WriteBytes;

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
  EXPECT_EQ("5", raw.One("PRAGMA user_version"));
  EXPECT_EQ("ok", raw.Integrity());
  // A number's last lookup is found through its own index, not by reading the whole history.
  const std::string plan =
      raw.Plan("SELECT id FROM lookup WHERE registration = 'OLD111' ORDER BY id DESC LIMIT 1");
  EXPECT_NE(std::string::npos, plan.find("USING COVERING INDEX lookup_by_registration")) << plan;
  // So is the last of a shared desk's copy of the firm's lookups, at every keystroke while the
  // server is away.
  const std::string firm_plan = raw.Plan(
      "SELECT id, time FROM firm_lookup WHERE registration = 'OLD111' ORDER BY id DESC LIMIT 1");
  EXPECT_NE(std::string::npos, firm_plan.find("INDEX firm_lookup_by_registration")) << firm_plan;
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
