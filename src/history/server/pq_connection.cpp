#include "history/server/pq_connection.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <string_view>

#include "history/server/libpq.h"

namespace pelmora::server {
namespace {

// Notices of the server (a search of stop words alone, an object that already exists) are no
// failures: libpq would print them on standard error.
void Quiet(void*, const char*) {}

// libpq's words on one line: it breaks its messages over several, indented with tabs, which a
// box would show as they come.
std::string OneLine(std::string_view words) {
  std::string line;
  for (const char c : words) {
    const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r';
    if (!blank) {
      line += c;
    } else if (!line.empty() && line.back() != ' ') {
      line += ' ';
    }
  }
  if (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// Only called once a connection was made, so libpq is loaded.
const Libpq& Pq() {
  return *LoadedLibpq();
}

// One field of a line of ~/.pgpass: its colons and backslashes escaped.
std::string PgpassField(std::string_view value) {
  std::string field;
  for (const char c : value) {
    if (c == ':' || c == '\\') field += '\\';
    field += c;
  }
  return field;
}

// The line of ~/.pgpass for the connection `failed` tried, with the password to fill in; "" when
// the connection was refused for another reason than the password. libpq says whether the server
// asked for a password it had none of; a wrong one is told only in the server's words, which are in
// English unless the server was set to another language.
std::string PgpassLine(const std::string& server, pg_conn* failed, std::string_view words) {
  const bool refused = Pq().PQconnectionNeedsPassword(failed) != 0 ||
                       (Pq().PQconnectionUsedPassword(failed) != 0 &&
                        words.find("password authentication failed") != std::string_view::npos) ||
                       words.find("no password supplied") != std::string_view::npos;
  if (!refused) return "";
  // The host as the setting names it: libpq matches the line by that, and by "localhost" for its
  // own socket folder when the setting names none.
  std::string host = "localhost";
  if (PQconninfoOption* options = Pq().PQconninfoParse(server.c_str(), nullptr)) {
    for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
      const std::string_view keyword = option->keyword;
      if ((keyword == "host" || (keyword == "hostaddr" && host == "localhost")) &&
          option->val != nullptr && *option->val != '\0') {
        host = option->val;
      }
    }
    Pq().PQconninfoFree(options);
  }
  const auto value = [](const char* text) { return std::string(text != nullptr ? text : ""); };
  std::string port = value(Pq().PQport(failed));
  if (port.empty()) port = "5432";
  return PgpassField(host) + ":" + PgpassField(port) + ":" + PgpassField(value(Pq().PQdb(failed))) +
         ":" + PgpassField(value(Pq().PQuser(failed))) + ":l\xC3\xB6senordet";
}

void Clear(pg_result* result) {
  Pq().PQclear(result);
}

}  // namespace

Rows::Rows(pg_result* result) : result_(result, Clear) {}

int Rows::Count() const {
  return Pq().PQntuples(result_.get());
}

bool Rows::Null(int row, int column) const {
  return Pq().PQgetisnull(result_.get(), row, column) != 0;
}

std::string Rows::Text(int row, int column) const {
  return std::string(Pq().PQgetvalue(result_.get(), row, column),
                     static_cast<std::size_t>(Pq().PQgetlength(result_.get(), row, column)));
}

std::int64_t Rows::Int(int row, int column) const {
  return std::strtoll(Pq().PQgetvalue(result_.get(), row, column), nullptr, 10);
}

std::string Rows::Bytes(int row, int column, bool bytes_out) const {
  if (bytes_out) return Text(row, column);
  std::size_t size = 0;
  unsigned char* bytes = Pq().PQunescapeBytea(
      reinterpret_cast<const unsigned char*>(Pq().PQgetvalue(result_.get(), row, column)), &size);
  if (bytes == nullptr) return {};
  std::string text(reinterpret_cast<const char*>(bytes), size);
  Pq().PQfreemem(bytes);
  return text;
}

Connection::Connection(const std::string& server, int timeout_seconds) {
  std::string why;
  const Libpq* pq = LoadedLibpq(&why);
  if (pq == nullptr) throw ServerError{why, true, ""};
  const std::string timeout = std::to_string(timeout_seconds);
  // Ours before the setting, which may change them; the encoding after it, as the history needs
  // UTF-8. A server that stops answering mid-statement is given up after the same time.
  const std::string user_timeout = std::to_string(timeout_seconds * 1000);
  const char* keywords[] = {"connect_timeout",
                            "application_name",
                            "tcp_user_timeout",
                            "keepalives_idle",
                            "dbname",
                            "client_encoding",
                            nullptr};
  const char* values[] = {timeout.c_str(), "Pelmora", user_timeout.c_str(), "5", server.c_str(),
                          "UTF8",          nullptr};
  conn_ = pq->PQconnectdbParams(keywords, values, 1);
  if (conn_ == nullptr) throw ServerError{"out of memory", true, ""};
  if (Pq().PQstatus(conn_) != CONNECTION_OK) {
    ServerError error{OneLine(Pq().PQerrorMessage(conn_)), true, ""};
    error.pgpass_line = PgpassLine(server, conn_, error.words);
    Pq().PQfinish(conn_);
    conn_ = nullptr;
    throw error;
  }
  Pq().PQsetNoticeProcessor(conn_, Quiet, nullptr);
}

bool Connection::Alive() const {
  return Pq().PQstatus(conn_) == CONNECTION_OK;
}

Connection::~Connection() {
  if (conn_ != nullptr) Pq().PQfinish(conn_);
}

void Connection::Fail(PGresult* result) {
  ServerError error;
  error.words =
      OneLine(result != nullptr ? Pq().PQresultErrorMessage(result) : Pq().PQerrorMessage(conn_));
  if (error.words.empty()) error.words = OneLine(Pq().PQerrorMessage(conn_));
  // Gone: the connection broke, the server failed it (class 08) or is shutting down or starting
  // (57P). An error libpq made itself, with no code from the server, is of the connection too.
  const char* code =
      result != nullptr ? Pq().PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const std::string_view state = code != nullptr ? code : "";
  error.lost = Pq().PQstatus(conn_) != CONNECTION_OK || state.empty() ||
               state.substr(0, 2) == "08" || state.substr(0, 3) == "57P";
  if (result != nullptr) Pq().PQclear(result);
  throw error;
}

Rows Connection::Run(const char* sql, const std::vector<Value>& values, bool bytes_out) {
  std::vector<const char*> texts;
  std::vector<int> lengths;
  std::vector<int> formats;
  for (const Value& value : values) {
    texts.push_back(value.Text() ? value.Text()->c_str() : nullptr);
    lengths.push_back(value.Text() ? static_cast<int>(value.Text()->size()) : 0);
    formats.push_back(value.IsBytes() ? 1 : 0);
  }
  PGresult* result =
      Pq().PQexecParams(conn_, sql, static_cast<int>(values.size()), nullptr, texts.data(),
                        lengths.data(), formats.data(), bytes_out ? 1 : 0);
  const ExecStatusType status = Pq().PQresultStatus(result);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Fail(result);
  return Rows(result);
}

void Connection::Exec(const char* sql) {
  PGresult* result = Pq().PQexec(conn_, sql);
  const ExecStatusType status = Pq().PQresultStatus(result);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Fail(result);
  Pq().PQclear(result);
}

int Connection::Socket() const {
  return Pq().PQsocket(conn_);
}

std::vector<std::string> Connection::Notifications() {
  if (Pq().PQconsumeInput(conn_) == 0) Fail(nullptr);
  std::vector<std::string> payloads;
  while (PGnotify* notify = Pq().PQnotifies(conn_)) {
    payloads.emplace_back(notify->extra != nullptr ? notify->extra : "");
    Pq().PQfreemem(notify);
  }
  return payloads;
}

bool NamesPassword(const std::string& server) {
  const Libpq* pq = LoadedLibpq();
  if (pq == nullptr) return false;
  PQconninfoOption* options = pq->PQconninfoParse(server.c_str(), nullptr);
  if (options == nullptr) return false;
  bool password = false;
  for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    if (std::string_view(option->keyword) == "password" && option->val != nullptr &&
        *option->val != '\0') {
      password = true;
    }
  }
  pq->PQconninfoFree(options);
  return password;
}

}  // namespace pelmora::server
