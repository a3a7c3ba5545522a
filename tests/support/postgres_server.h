#pragma once
// A real PostgreSQL server of the test's own: made with Debian's initdb in a temporary folder,
// listening on a Unix socket there alone (no TCP port to clash with anyone's), run as nobody when
// the tests run as root (initdb refuses root), stopped and removed at the end. It can be stopped
// as a crash would (Kill) and started again on the same data. The benchmarks keep theirs in a
// folder of their own, made once. Failures are thrown as runtime_error.

#include <grp.h>
#include <libpq-fe.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace pelmora::test_support {

class PostgresServer {
 public:
  PostgresServer() : PostgresServer(std::nullopt) {}
  // In `kept` (made when missing, and left there at the end) or in a temporary folder.
  explicit PostgresServer(const std::optional<std::filesystem::path>& kept) {
    if (kept) folder_ = *kept;
    std::filesystem::create_directories(folder_);
    if (::geteuid() == 0 && ::chown(folder_.c_str(), 65534, 65534) != 0) {
      throw std::runtime_error("chown of the server's folder");
    }
    std::random_device random;
    port_ = std::to_string(20000 + random() % 40000);
    if (!std::filesystem::exists(Data())) {
      MakeData();
      made_ = true;
    }
    Start();
  }
  ~PostgresServer() {
    if (running_) Run({Bin("pg_ctl"), "-D", Data(), "-m", "fast", "-w", "stop"}, false);
  }
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // Whether the data was made now, not found.
  bool Made() const { return made_; }

  // Returns once the server takes connections.
  void Start() {
    Run({Bin("pg_ctl"), "-D", Data(), "-w", "-l", File("server.log"), "-o",
         "-p " + port_ + " -k " + folder_.string() + " -c listen_addresses='' -c fsync=off",
         "start"});
    running_ = true;
  }
  // Stops it as a crash would: no connection is told goodbye.
  void Kill() {
    Run({Bin("pg_ctl"), "-D", Data(), "-m", "immediate", "-w", "stop"});
    running_ = false;
  }

  // Where the server takes connections: the folder of its socket, and its port.
  std::string Folder() const { return folder_.string(); }
  const std::string& Port() const { return port_; }

  // From now on every role but the tests' own (pelmora) logs in with a password; returns once the
  // server asks for one.
  void RequirePasswords() {
    {
      std::ofstream rules(File("data/pg_hba.conf"), std::ios::trunc);
      rules << "local all pelmora trust\nlocal all all scram-sha-256\n";
    }
    Run({Bin("pg_ctl"), "-D", Data(), "reload"});
    // The server rereads the rules when the signal reaches it.
    const std::string probe =
        "host=" + folder_.string() + " port=" + port_ +
        " dbname=postgres user=nobody_with_a_password passfile=" + File("no-passfile");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
      PGconn* conn = PQconnectdb(probe.c_str());
      const bool asks = PQconnectionNeedsPassword(conn) != 0;
      PQfinish(conn);
      if (asks) return;
    }
    throw std::runtime_error("the server did not take its new rules; see " + File("server.log"));
  }

  // The connection string of `database` on this server, as [History] Server takes it.
  std::string Server(const std::string& database = "postgres") const {
    return "host=" + folder_.string() + " port=" + port_ + " user=pelmora dbname=" + database;
  }
  // A new empty database; its connection string.
  std::string NewDatabase() {
    const std::string name = "history" + std::to_string(++databases_);
    Query(Server(), "CREATE DATABASE " + name + " STRATEGY = FILE_COPY");
    return Server(name);
  }

  // The first column of each row `sql` gives on `server`; throws when it fails.
  static std::vector<std::string> Query(const std::string& server, const std::string& sql) {
    std::vector<std::string> rows;
    PGconn* conn = PQconnectdb(server.c_str());
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);  // "skipping", and the like
    PGresult* result = PQexec(conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
      const std::string why = sql + ": " + PQerrorMessage(conn);
      PQclear(result);
      PQfinish(conn);
      throw std::runtime_error(why);
    }
    if (status == PGRES_TUPLES_OK) {
      for (int row = 0; row < PQntuples(result); ++row) {
        rows.emplace_back(PQgetisnull(result, row, 0) ? "NULL" : PQgetvalue(result, row, 0));
      }
    }
    PQclear(result);
    PQfinish(conn);
    return rows;
  }
  static std::string One(const std::string& server, const std::string& sql) {
    const std::vector<std::string> rows = Query(server, sql);
    return rows.size() == 1 ? rows[0] : "(" + std::to_string(rows.size()) + " rows)";
  }

 private:
  static std::string Bin(const std::string& program) {
    // Debian keeps the server's programs by major version; the newest installed is taken.
    std::string found;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql")) {
      const std::filesystem::path candidate = entry.path() / "bin" / program;
      if (std::filesystem::exists(candidate) && candidate.string() > found) found = candidate;
    }
    if (found.empty()) throw std::runtime_error("no PostgreSQL server installed: " + program);
    return found;
  }
  // The server's files, copied from a cluster initdb made once for all the tests of this machine:
  // initdb takes seconds, a copy a fraction of one. The template is made aside and renamed into
  // place whole, so that tests side by side either find it complete or make their own.
  void MakeData() {
    namespace fs = std::filesystem;
    const std::string initdb = Bin("initdb");
    const uid_t server_user = ::geteuid() == 0 ? 65534 : ::geteuid();
    const fs::path template_data =
        fs::temp_directory_path() /
        ("pelmora-postgres-template-" + std::to_string(::geteuid()) + "-" +
         fs::path(initdb).parent_path().parent_path().filename().string());
    struct stat found {};
    const bool usable =
        ::stat((template_data / "PG_VERSION").c_str(), &found) == 0 && found.st_uid == server_user;
    if (!usable) {
      Run({initdb, "-D", Data(), "-A", "trust", "-U", "pelmora", "-E", "UTF8", "--locale=C.UTF-8",
           "--no-sync", "--no-instructions"});
      // Offered to the tests after this one; a template another test made meanwhile stays.
      const fs::path offered = File("template");
      Run({"/bin/cp", "-a", Data(), offered.string()});
      std::error_code taken;
      fs::rename(offered, template_data, taken);
      return;
    }
    Run({"/bin/cp", "-a", template_data.string(), Data()});
  }

  std::string File(const std::string& name) const { return (folder_ / name).string(); }
  std::string Data() const { return File("data"); }

  // Runs `command` as nobody when root, its output into the server's folder; waits for its end.
  void Run(const std::vector<std::string>& command, bool must_work = true) {
    const std::string log = File("commands.log");
    const pid_t child = ::fork();
    if (child == 0) {
      if (::geteuid() == 0 &&
          (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
        ::_exit(126);
      }
      if (std::freopen(log.c_str(), "a", stdout) == nullptr) ::_exit(126);
      ::dup2(::fileno(stdout), 2);
      std::vector<char*> argv;
      for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (must_work && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
      throw std::runtime_error(command[0] + " failed; see " + log + ":\n" +
                               ReadBytes(log).value_or(""));
    }
  }

  TempFolder temporary_;
  std::filesystem::path folder_ = temporary_.Path();
  std::string port_;
  bool running_ = false;
  bool made_ = false;
  int databases_ = 0;
};

}  // namespace pelmora::test_support
