// - pelmora.layout holds one row, the layout's version and a name drawn at random as the layout is
//   made: a desk knows by it that ids it has seen are this history's, not those of another server
//   or of a database made anew. kUpgrades takes the version a step at a time, all in one
//   transaction.
// - Desks that start together take turns: the first upgrades under an advisory lock, the others
//   find the layout made when they get it, or give up after the wait any statement is allowed.
// - A lookup's words are one tsvector on its row: the words as the store splits them, found by
//   their beginnings whatever the language, and the same words by the Swedish configuration, so
//   that a word's other forms are found too. A GIN index answers a search.
#include "history/server/pg_layout.h"

#include <iterator>

#include "history/server/pq_connection.h"

namespace pelmora::server {
namespace {

constexpr const char* kUpgrades[] = {
    // Version 1: lookups, each under the key its desk gave it, and their pages with the images.
    "CREATE TABLE pelmora.lookup ("
    "  id bigserial PRIMARY KEY,"
    "  share_key text NOT NULL UNIQUE,"
    "  desk text NOT NULL,"
    "  time bigint NOT NULL,"
    "  registration text NOT NULL,"
    "  code text NOT NULL,"
    "  outcome text NOT NULL DEFAULT '',"
    "  words tsvector NOT NULL DEFAULT ''::tsvector);"
    "CREATE INDEX lookup_words ON pelmora.lookup USING gin (words);"
    "CREATE INDEX lookup_by_registration ON pelmora.lookup (registration, id);"
    "CREATE TABLE pelmora.page ("
    "  id bigserial PRIMARY KEY,"
    "  lookup bigint NOT NULL REFERENCES pelmora.lookup (id) ON DELETE CASCADE,"
    "  number integer NOT NULL,"
    "  file bytea NOT NULL,"
    "  text text,"
    "  image bytea,"
    "  UNIQUE (lookup, number));",
    // Version 2: the firm's queue of calls (src/firm_calls/call_queue.h). A call per number being
    // looked up, and a request per desk that asked for it; times are the server's, in seconds.
    "CREATE TABLE pelmora.firm_call ("
    "  id bigserial PRIMARY KEY,"
    "  registration text NOT NULL,"
    "  code text NOT NULL,"
    "  asked bigint NOT NULL,"
    "  expires bigint NOT NULL,"
    "  state text NOT NULL DEFAULT 'waiting',"
    "  serving_desk text NOT NULL DEFAULT '',"
    "  changed bigint NOT NULL,"
    "  outcome text NOT NULL DEFAULT '',"
    "  lookup bigint REFERENCES pelmora.lookup (id) ON DELETE SET NULL);"
    "CREATE INDEX firm_call_waiting ON pelmora.firm_call (id) WHERE state = 'waiting';"
    "CREATE INDEX firm_call_by_registration ON pelmora.firm_call (registration, id);"
    "CREATE TABLE pelmora.call_request ("
    "  id bigserial PRIMARY KEY,"
    "  call bigint NOT NULL REFERENCES pelmora.firm_call (id) ON DELETE CASCADE,"
    "  desk text NOT NULL,"
    "  asked bigint NOT NULL,"
    "  withdrawn boolean NOT NULL DEFAULT false);"
    "CREATE INDEX call_request_by_call ON pelmora.call_request (call);",
};
constexpr int kVersion = static_cast<int>(std::size(kUpgrades));

// Any number, the same for every desk: the lock that upgrades take turns on.
constexpr const char* kUpgradeLock = "SELECT pg_advisory_xact_lock(7305212)";

// The layout's version as the server has it: 0 with none.
int Version(Connection& connection) {
  if (connection.Run("SELECT to_regclass('pelmora.layout') IS NULL").Text(0, 0) == "t") return 0;
  return static_cast<int>(
      connection.Run("SELECT coalesce(max(version), 0) FROM pelmora.layout").Int(0, 0));
}

}  // namespace

bool MakeLayout(Connection& connection) {
  // A layout of this version or a newer one is only read: a desk needs no right to change it.
  const int found = Version(connection);
  if (found >= kVersion) return found == kVersion;
  connection.Exec("BEGIN");
  try {
    connection.Exec(kUpgradeLock);
    // The wait for the lock is bounded as every statement is; an upgrade of many lookups may
    // outlast that bound, and cut short it would never be done.
    connection.Exec("SET LOCAL statement_timeout = 0");
    connection.Exec(
        "CREATE SCHEMA IF NOT EXISTS pelmora;"
        "CREATE TABLE IF NOT EXISTS pelmora.layout (version integer NOT NULL,"
        "  history text NOT NULL DEFAULT md5(random()::text || clock_timestamp()::text))");
    int version = Version(connection);
    if (version > kVersion) {
      connection.Exec("ROLLBACK");
      return false;
    }
    if (version == 0) connection.Exec("INSERT INTO pelmora.layout VALUES (0)");
    for (; version < kVersion; ++version) connection.Exec(kUpgrades[version]);
    connection.Run("UPDATE pelmora.layout SET version = $1", {Value(std::int64_t{kVersion})});
    connection.Exec("COMMIT");
    return true;
  } catch (const ServerError&) {
    if (connection.Alive()) connection.Exec("ROLLBACK");
    throw;
  }
}

}  // namespace pelmora::server
