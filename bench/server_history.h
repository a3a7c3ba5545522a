#pragma once
// The benchmarks' history on a PostgreSQL server: a server of the benchmark's own, kept in the
// bench build folder (PELMORA_BENCH_SERVER) with the same 100,000 lookups as the SQLite history,
// sent to it once through the shared store itself; made again when it holds any other number.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "history/server/pg_history.h"
#include "history_fixture.h"
#include "postgres_server.h"

namespace pelmora::bench {

inline HistoryStore& BenchServerHistory() {
  static test_support::PostgresServer server{std::filesystem::path(PELMORA_BENCH_SERVER)};
  static const std::unique_ptr<PgHistory> store = [] {
    const std::string database = server.Server("bench");
    bool whole = false;
    if (test_support::PostgresServer::One(
            server.Server(), "SELECT count(*) FROM pg_database WHERE datname = 'bench'") == "1") {
      whole = test_support::PostgresServer::One(database, "SELECT count(*) FROM pelmora.lookup") ==
              std::to_string(kHistoryLookups);
    }
    auto history = std::make_unique<PgHistory>(
        PgHistory::Place{database, "BENCH", PELMORA_BENCH_SERVER "/copies", 3},
        [](std::string_view message) { throw std::runtime_error(std::string(message)); });
    if (whole) return history;
    std::fprintf(stderr, "Sending the history of %d lookups to the server in %s, once...\n",
                 kHistoryLookups, PELMORA_BENCH_SERVER);
    test_support::PostgresServer::Query(server.Server(), "DROP DATABASE IF EXISTS bench");
    test_support::PostgresServer::Query(server.Server(), "CREATE DATABASE bench");
    HistoryStore& local = BenchHistory();
    for (LookupId after = 0;;) {
      const std::vector<HistoryLookup> batch = local.OldestFirst(after, 500);
      if (batch.empty()) break;
      for (const HistoryLookup& lookup : batch) {
        SharedLookup shared;
        shared.key = "BENCH/" + std::to_string(lookup.id);
        shared.time = lookup.time;
        shared.registration = lookup.registration;
        shared.code = lookup.code;
        shared.outcome = lookup.outcome;
        for (const HistoryPage& page : lookup.pages) {
          shared.pages.push_back({page.number, page.file, page.text, false});
        }
        if (!history->Share(shared)) throw std::runtime_error("the server's history not made");
      }
      after = batch.back().id;
    }
    // Statistics for the planner, as autovacuum would gather them in time.
    test_support::PostgresServer::Query(database, "VACUUM ANALYZE pelmora.lookup");
    test_support::PostgresServer::Query(database, "VACUUM ANALYZE pelmora.page");
    return history;
  }();
  return *store;
}

}  // namespace pelmora::bench
