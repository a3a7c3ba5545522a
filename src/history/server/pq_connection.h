#pragma once
// One connection to the firm's PostgreSQL server through libpq, and statements run on it with
// their values always bound, never written into the SQL. Failures are thrown as ServerError and
// caught by the history that uses it; nothing of libpq's reaches further.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// libpq's own types, named here only: libpq is loaded when a server is first reached.
struct pg_conn;
struct pg_result;

namespace pelmora::server {

struct ServerError {
  std::string words;  // libpq's or the server's own, UTF-8
  bool lost = false;  // the connection is gone (or was never made): the server cannot be reached
  // The server answered, and refused the login for want of the right password: the line of
  // ~/.pgpass that would give it, "host:port:database:user:" and a stand-in for the password.
  std::string pgpass_line;
};

// What a statement is given: text (UTF-8), bytes, a number, or NULL.
class Value {
 public:
  Value() = default;  // NULL
  Value(std::int64_t number) : text_(std::to_string(number)) {}
  Value(std::string text, bool bytes = false) : text_(std::move(text)), bytes_(bytes) {}
  static Value Bytes(std::string bytes) { return Value(std::move(bytes), true); }

  const std::optional<std::string>& Text() const { return text_; }
  bool IsBytes() const { return bytes_; }

 private:
  std::optional<std::string> text_;
  bool bytes_ = false;
};

class Rows {
 public:
  explicit Rows(pg_result* result);
  int Count() const;
  bool Null(int row, int column) const;
  std::string Text(int row, int column) const;
  std::int64_t Int(int row, int column) const;
  // A bytea column: its bytes, from a statement run with bytes out or not.
  std::string Bytes(int row, int column, bool bytes_out = false) const;

 private:
  std::unique_ptr<pg_result, void (*)(pg_result*)> result_;
};

class Connection {
 public:
  // `server`: a connection string or postgresql:// address, as in [History] Server. Waits at most
  // `timeout_seconds` for the server. Throws ServerError when it cannot connect, or when libpq
  // cannot be loaded.
  Connection(const std::string& server, int timeout_seconds);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool Alive() const;

  // Runs `sql` with $1... bound to `values`; bytea results as bytes when `bytes_out`.
  Rows Run(const char* sql, const std::vector<Value>& values = {}, bool bytes_out = false);
  // Runs one or more statements that take no values.
  void Exec(const char* sql);

  // The descriptor a notification (LISTEN) arrives on, to watch for reading; -1 when none.
  int Socket() const;
  // The payloads of the notifications that have arrived, read without waiting. Throws ServerError
  // when the connection is gone.
  std::vector<std::string> Notifications();

 private:
  [[noreturn]] void Fail(pg_result* result);

  pg_conn* conn_ = nullptr;
};

// Whether `server` names a password (false when libpq cannot be loaded: nothing is sent then),
// which belongs in ~/.pgpass, not in the settings file.
bool NamesPassword(const std::string& server);

}  // namespace pelmora::server
