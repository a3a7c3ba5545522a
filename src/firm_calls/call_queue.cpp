/*
 * Keeps a queue of calls in PostgreSQL that several desks share. Ask joins or makes a call, Take
 * claims the oldest waiting one for this desk, and Dialled, CallEnded and Answered record how it
 * went; changes are announced on a channel that Changed reads and Status looks up. From Take until
 * Finish the serving desk holds an advisory lock on the call, and Sweep reads a missing lock as a
 * desk that went away. locked_ lists the locks of the present connection, so Connected empties it
 * whenever it has to make a new one.
 */
#include "firm_calls/call_queue.h"

#include <algorithm>
#include <utility>

#include "firm_calls/firm_request.h"
#include "history/server/pg_layout.h"
#include "history/server/pq_connection.h"
#include "platform/cp1252.h"

namespace pelmora {
namespace {

using server::Connection;
using server::Rows;
using server::ServerError;
using server::Value;

// A statement held up on the server (a lock, a stuck disk) would hold the window up as long.
constexpr const char* kStatementLimits =
    "SET statement_timeout = '10s'; SET lock_timeout = '10s'; "
    "SET idle_in_transaction_session_timeout = '60s'";
// Connected spells the same name out in its LISTEN statement, so the two must be changed together.
constexpr const char* kChannel = "pelmora_calls";
// The server's time, in whole seconds.
#define PELMORA_NOW "extract(epoch FROM now())::bigint"
// The lock a serving desk holds on a call while it makes it: the first key is ours alone, the
// second the call.
#define PELMORA_CALL_LOCK "7305213, ($1 % 2147483647)::int"

struct StateWord {
  FirmCallState state;
  std::string_view word;  // in the table
  std::string_view name;  // for the status line
};

// Read both ways, by FromWord and by StateName. The middle words stand in stored rows and are
// written out in the SQL below, so changing one here alone would make those rows come back as
// kUnknown.
constexpr StateWord kStates[] = {
    {FirmCallState::kWaiting, "waiting", "v\xE4ntar i k\xF6n"},
    {FirmCallState::kTaken, "taken", "tas av en dator"},
    {FirmCallState::kDialled, "dialled", "ringer"},
    {FirmCallState::kFaxWait, "fax_wait", "v\xE4ntar p\xE5 faxsvar"},
    {FirmCallState::kAnswered, "answered", "besvarat"},
    {FirmCallState::kEnded, "ended", "slut utan svar"},
    {FirmCallState::kNotCalled, "not_called", "inte ringt"},
    {FirmCallState::kWithdrawn, "withdrawn", "\xE5terkallat"},
    {FirmCallState::kRefused, "refused", "v\xE4grat"},
    {FirmCallState::kUnknown, "unknown", "ok\xE4nt om samtalet gick fram"},
};

FirmCallState FromWord(std::string_view word) {
  for (const StateWord& one : kStates) {
    if (one.word == word) return one.state;
  }
  // A state a newer program wrote: nothing here will change it.
  return FirmCallState::kUnknown;
}

Value Text(std::string_view cp1252) {
  return Value(Cp1252ToUtf8(cp1252));
}

Value Number(std::int64_t number) {
  return Value(number);
}

void Notify(Connection& connection, std::int64_t call) {
  // Within a transaction PostgreSQL holds the notification back until COMMIT and drops it on
  // ROLLBACK, so a desk that hears of a call can already read its new state. Outside one it must
  // come after the update, as in Dialled. The payload is the call's id in decimal, which Changed
  // reads back.
  connection.Run("SELECT pg_notify($1, $2)", {Value(kChannel), Value(std::to_string(call))});
}

}  // namespace

bool Finished(FirmCallState state) {
  switch (state) {
    case FirmCallState::kWaiting:
    case FirmCallState::kTaken:
    case FirmCallState::kDialled:
    case FirmCallState::kFaxWait:
      return false;
    // kUnknown counts as finished, although CallEnded and Answered may still move such a call on
    // when its own desk reports.
    default:
      return true;
  }
}

std::string_view StateName(FirmCallState state) {
  for (const StateWord& one : kStates) {
    if (one.state == state) return one.name;
  }
  return "";
}

CallQueue::CallQueue(Place place) : place_(std::move(place)) {}

CallQueue::~CallQueue() = default;

Connection& CallQueue::Connected() {
  if (connection_ && connection_->Alive()) return *connection_;
  // The locks went with the connection: the calls they held are no longer this desk's to end.
  connection_.reset();
  locked_.clear();
  // Kept in a local until every step has gone through: if one raises, connection_ stays empty and
  // the next call starts from the beginning.
  auto connection = std::make_unique<Connection>(place_.server, place_.timeout_seconds);
  // These settings belong to the session, so each new connection needs them, and they come first
  // so that the layout work is under the limits too.
  connection->Exec(kStatementLimits);
  if (!server::MakeLayout(*connection)) {
    throw ServerError{
        "Historiken p\xE5 servern har gjorts av en nyare version av Pelmora; k\xF6n anv\xE4nds "
        "inte.",
        false, {}};
  }
  // Listening ends with the session as well. What was announced while the connection was away is
  // not delivered later, so states may have changed without a notification.
  connection->Exec("LISTEN pelmora_calls");
  connection_ = std::move(connection);
  return *connection_;
}

void CallQueue::Reach() {
  Connected();
}

int CallQueue::Socket() const {
  // A new connection can have another descriptor, so a caller that waits on it has to ask again
  // after a reconnect.
  return connection_ ? connection_->Socket() : -1;
}

// Runs `work` between BEGIN and COMMIT and returns its result. `work` must use the connection it
// is given: calling Connected() inside could make a new one and leave the transaction behind.
// ROLLBACK is sent on a live connection only, since the server itself undoes the transaction of a
// lost one.
template <typename Work>
auto CallQueue::InTransaction(Work&& work) {
  Connection& connection = Connected();
  connection.Exec("BEGIN");
  try {
    auto result = work(connection);
    connection.Exec("COMMIT");
    return result;
  } catch (const ServerError&) {
    if (connection.Alive()) {
      try {
        connection.Exec("ROLLBACK");
      } catch (const ServerError&) {
        // The failure being reported is the statement's.
      }
    }
    throw;
  }
}

std::int64_t CallQueue::ServerTime() {
  // Rows are stamped by the server's clock, so a time to be compared with them, such as `since` in
  // Requests, should come from here and not from the desk's own clock.
  return Connected().Run("SELECT " PELMORA_NOW).Int(0, 0);
}

std::int64_t CallQueue::Ask(std::string_view registration, std::string_view code, int wait_minutes,
                            int join_answered_days) {
  return InTransaction([&](Connection& connection) {
    const Value number = Text(registration);
    // Two desks asking for one number at once: the second finds the first's call.
    connection.Run("SELECT pg_advisory_xact_lock(7305214, hashtext($1))", {number});
    // Looks for the newest call with the same number and code that is still open, or was answered
    // lately enough. With `join_answered_days` 2 an answer up to 172,800 seconds old is joined;
    // with 0 answered calls are left out and a new call is made.
    const Rows found = connection.Run(
        "SELECT id, state FROM pelmora.firm_call WHERE registration = $1 AND code = $2 AND "
        "(state IN ('waiting', 'taken', 'dialled', 'fax_wait') OR (state = 'answered' AND $3 > 0 "
        "AND changed >= " PELMORA_NOW " - $3 * 86400)) ORDER BY id DESC LIMIT 1",
        {number, Text(code), Number(join_answered_days)});
    std::int64_t call = 0;
    if (found.Count() == 1) {
      call = found.Int(0, 0);
      // Only a waiting call can expire, so a taken one is left alone. greatest() lets a joining
      // desk lengthen the wait but not shorten it: with 20 minutes left, asking for 10 changes
      // nothing and asking for 30 gives 30.
      if (found.Text(0, 1) == "waiting") {
        connection.Run("UPDATE pelmora.firm_call SET expires = greatest(expires, " PELMORA_NOW
                       " + $2 * 60) WHERE id = $1",
                       {Number(call), Number(wait_minutes)});
      }
    } else {
      call = connection
                 .Run(
                     "INSERT INTO pelmora.firm_call (registration, code, asked, expires, changed) "
                     "VALUES ($1, $2, " PELMORA_NOW ", " PELMORA_NOW " + $3 * 60, " PELMORA_NOW
                     ") RETURNING id",
                     {number, Text(code), Number(wait_minutes)})
                 .Int(0, 0);
    }
    // Each asking gets a row of its own even when it joins a call, so one desk can withdraw
    // without taking the call from the others. The id returned is this row's, not the call's.
    const std::int64_t request =
        connection
            .Run("INSERT INTO pelmora.call_request (call, desk, asked) VALUES ($1, $2, " PELMORA_NOW
                 ") RETURNING id",
                 {Number(call), Text(place_.desk)})
            .Int(0, 0);
    Notify(connection, call);
    return request;
  });
}

bool CallQueue::Withdraw(std::int64_t request) {
  return InTransaction([&](Connection& connection) {
    // The call's row first, as Take locks it: a call being taken is waited for, then seen taken.
    const Rows call = connection.Run(
        "SELECT c.id FROM pelmora.firm_call c JOIN pelmora.call_request r ON r.call = c.id "
        "WHERE r.id = $1 AND c.state = 'waiting' FOR UPDATE OF c",
        {Number(request)});
    // No row means that the request does not exist or that its call is no longer waiting; nothing
    // is changed then.
    if (call.Count() != 1) return false;
    const std::int64_t id = call.Int(0, 0);
    connection.Run("UPDATE pelmora.call_request SET withdrawn = true WHERE id = $1",
                   {Number(request)});
    // The call itself is withdrawn only when its last request is. If two desks asked and one
    // withdraws, the call stays in the queue for the other.
    connection.Run(
        "UPDATE pelmora.firm_call c SET state = 'withdrawn', changed = " PELMORA_NOW
        " WHERE id = $1 AND NOT EXISTS (SELECT 1 FROM pelmora.call_request r WHERE r.call = c.id "
        "AND NOT r.withdrawn)",
        {Number(id)});
    Notify(connection, id);
    return true;
  });
}

FirmRequestStatus CallQueue::Status(std::int64_t request) {
  // The place is one more than the number of waiting calls with a lower id: with 4, 7 and 9
  // waiting, call 9 has place 3. The wait runs from the call's first asking to its expiry, so a
  // desk that joined may see more minutes than it asked for.
  const Rows rows = Connected().Run(
      "SELECT c.id, c.state, c.registration, c.serving_desk, c.outcome, c.lookup, r.withdrawn, "
      "(SELECT count(*) FROM pelmora.firm_call w WHERE w.state = 'waiting' AND w.id < c.id) + 1, "
      "(c.expires - c.asked) / 60, c.changed "
      "FROM pelmora.call_request r JOIN pelmora.firm_call c ON c.id = r.call WHERE r.id = $1",
      {Number(request)});
  FirmRequestStatus status;
  if (rows.Count() != 1) {
    // A request that is not in the table is reported as withdrawn, with the other fields left at
    // their defaults.
    status.state = FirmCallState::kWithdrawn;
    return status;
  }
  status.call = rows.Int(0, 0);
  // The request's own mark goes before the call's state, since another desk's request may keep the
  // call waiting or have it made.
  status.state = rows.Text(0, 6) == "t" ? FirmCallState::kWithdrawn : FromWord(rows.Text(0, 1));
  status.registration = Utf8ToCp1252(rows.Text(0, 2));
  status.serving_desk = Utf8ToCp1252(rows.Text(0, 3));
  status.outcome = Utf8ToCp1252(rows.Text(0, 4));
  if (!rows.Null(0, 5)) status.lookup = rows.Int(0, 5);
  if (status.state == FirmCallState::kWaiting) status.place = static_cast<int>(rows.Int(0, 7));
  status.wait_minutes = static_cast<int>(rows.Int(0, 8));
  status.changed = rows.Int(0, 9);
  return status;
}

std::vector<std::pair<std::int64_t, FirmRequestStatus>> CallQueue::Requests(std::int64_t since) {
  const Rows rows = Connected().Run(
      "SELECT id FROM pelmora.call_request WHERE desk = $1 AND asked >= $2 ORDER BY id DESC",
      {Text(place_.desk), Number(since)});
  std::vector<std::pair<std::int64_t, FirmRequestStatus>> requests;
  for (int row = 0; row < rows.Count(); ++row) {
    const std::int64_t request = rows.Int(row, 0);
    // One query for each request, so a `since` far back costs as many round trips to the server.
    requests.emplace_back(request, Status(request));
  }
  return requests;
}

std::optional<TakenCall> CallQueue::Take() {
  // Each pass settles one call in a transaction of its own. An expired or refused call leaves the
  // waiting state and the next is tried, so the loop ends with a call taken or none to be had.
  for (;;) {
    struct Step {
      bool none = false;
      std::optional<TakenCall> taken;
    };
    const Step step = InTransaction([&](Connection& connection) {
      Step result;
      // FOR UPDATE holds the row until the commit, and SKIP LOCKED passes over one that another
      // desk is working on instead of waiting for it. Two desks can therefore not take the same
      // call, and an empty answer may also mean that the calls left are held by others.
      const Rows rows = connection.Run(
          "SELECT id, registration, code, expires < " PELMORA_NOW
          ", (SELECT string_agg(r.desk, ', ' ORDER BY r.id) FROM pelmora.call_request r "
          "WHERE r.call = c.id AND NOT r.withdrawn) FROM pelmora.firm_call c "
          "WHERE state = 'waiting' ORDER BY id LIMIT 1 FOR UPDATE SKIP LOCKED");
      if (rows.Count() == 0) {
        result.none = true;
        return result;
      }
      const std::int64_t call = rows.Int(0, 0);
      const Value id = Number(call);
      if (rows.Text(0, 3) == "t") {
        connection.Run("UPDATE pelmora.firm_call SET state = 'not_called', changed = " PELMORA_NOW
                       " WHERE id = $1",
                       {id});
        Notify(connection, call);
        return result;
      }
      // The row may come from another desk's program, so it is checked here before anything is
      // dialled, and what is handed on is the registration and code that CheckRequest gives back.
      const CheckedRequest checked = CheckRequest(rows.Text(0, 1), rows.Text(0, 2));
      if (!checked.refusal.empty()) {
        connection.Run(
            "UPDATE pelmora.firm_call SET state = 'refused', outcome = $2, "
            "serving_desk = $3, changed = " PELMORA_NOW " WHERE id = $1",
            {id, Text(checked.refusal), Text(place_.desk)});
        Notify(connection, call);
        return result;
      }
      // pg_advisory_lock below belongs to the session and not to the transaction, so it outlasts
      // COMMIT and is held until Finish unlocks it or the connection ends.
      connection.Run(
          "UPDATE pelmora.firm_call SET state = 'taken', serving_desk = $2, "
          "changed = " PELMORA_NOW " WHERE id = $1",
          {id, Text(place_.desk)});
      // Held from the same commit on: no moment where the call is taken and nobody holds it.
      connection.Run("SELECT pg_advisory_lock(" PELMORA_CALL_LOCK ")", {id});
      Notify(connection, call);
      result.taken =
          TakenCall{call, checked.registration, checked.code, Utf8ToCp1252(rows.Text(0, 4))};
      return result;
    });
    if (step.taken) {
      // Noted once the transaction has gone through, since Finish unlocks only the calls listed
      // here.
      locked_.push_back(step.taken->call);
      return step.taken;
    }
    if (step.none) return std::nullopt;
  }
}

void CallQueue::Dialled(std::int64_t call) {
  Connection& connection = Connected();
  // The conditions let a call go on only from 'taken' and only at the desk that took it; otherwise
  // no row is changed.
  connection.Run("UPDATE pelmora.firm_call SET state = 'dialled', changed = " PELMORA_NOW
                 " WHERE id = $1 AND serving_desk = $2 AND state = 'taken'",
                 {Number(call), Text(place_.desk)});
  Notify(connection, call);
}

void CallQueue::CallEnded(std::int64_t call, std::string_view outcome, bool got_through) {
  Connection& connection = Connected();
  // A call another desk marked unknown while this one's connection was away is still its own.
  connection.Run(
      "UPDATE pelmora.firm_call SET state = $3, outcome = $4, changed = " PELMORA_NOW
      " WHERE id = $1 AND serving_desk = $2 AND state IN ('taken', 'dialled', 'unknown')",
      {Number(call), Text(place_.desk), Value(got_through ? "fax_wait" : "ended"), Text(outcome)});
  Notify(connection, call);
  // A call that got through keeps its lock while the fax is awaited, for without it Sweep at any
  // desk would mark it as ended.
  if (!got_through) Finish(call);
}

// Links the newest lookup this desk has stored for the number since `since`. As 'answered' is
// among the states accepted, this may be called again once the lookup has reached the server, and
// coalesce keeps a link already made when none is found.
void CallQueue::Answered(std::int64_t call, std::int64_t since) {
  Connection& connection = Connected();
  // The lookup reaches the server as the history shares it; until it has, the asking desk finds
  // the answer by its number.
  connection.Run(
      "UPDATE pelmora.firm_call c SET state = 'answered', changed = " PELMORA_NOW
      ", lookup = coalesce((SELECT l.id FROM pelmora.lookup l WHERE l.desk = $2 AND "
      "l.registration = c.registration AND l.time >= $3 ORDER BY l.id DESC LIMIT 1), c.lookup) "
      "WHERE id = $1 AND serving_desk = $2 AND state IN ('taken', 'dialled', 'fax_wait', "
      "'unknown', 'ended', 'answered')",
      {Number(call), Text(place_.desk), Number(since)});
  Notify(connection, call);
  Finish(call);
}

void CallQueue::NoAnswer(std::int64_t call, std::string_view outcome) {
  CallEnded(call, outcome, false);
}

void CallQueue::Finish(std::int64_t call) {
  const auto held = std::find(locked_.begin(), locked_.end(), call);
  // Not listed means already unlocked, or lost with an earlier connection; there is nothing to
  // release.
  if (held == locked_.end()) return;
  // Erased before Connected() is called, because a reconnect there clears locked_ and would leave
  // `held` pointing nowhere.
  locked_.erase(held);
  Connected().Run("SELECT pg_advisory_unlock(" PELMORA_CALL_LOCK ")", {Number(call)});
}

// A lock with two keys shows in pg_locks with the first as classid, the second as objid and
// objsubid 2, so call 42 is looked for as 7305213 and 42; the remainder must be reckoned as in
// PELMORA_CALL_LOCK. Both CASE expressions see the state from before the update, so the outcome is
// set for exactly the calls that waited for a fax. The result counts orphaned and expired calls
// together.
int CallQueue::Sweep() {
  Connection& connection = Connected();
  // A call whose desk went away once it had taken it: whether it was dialled nobody knows, and
  // it is never dialled again by itself. One that got through and waited for its fax did happen.
  const Rows orphans = connection.Run(
      "UPDATE pelmora.firm_call c SET changed = " PELMORA_NOW
      ", state = CASE WHEN state = 'fax_wait' THEN 'ended' ELSE 'unknown' END, "
      "outcome = CASE WHEN state = 'fax_wait' THEN $1 ELSE outcome END "
      "WHERE state IN ('taken', 'dialled', 'fax_wait') AND NOT EXISTS (SELECT 1 FROM pg_locks l "
      "WHERE l.locktype = 'advisory' AND l.classid = 7305213 AND "
      "l.objid = (c.id % 2147483647)::oid AND l.objsubid = 2 AND l.granted) RETURNING id",
      {Text("Datorn som ringde st\xE4ngdes innan faxsvaret kom.")});
  // Take ends an expired call only when it comes upon it; this ends them even when no desk is
  // taking calls.
  const Rows expired =
      connection.Run("UPDATE pelmora.firm_call SET state = 'not_called', changed = " PELMORA_NOW
                     " WHERE state = 'waiting' AND expires < " PELMORA_NOW " RETURNING id");
  for (const Rows* rows : {&orphans, &expired}) {
    for (int row = 0; row < rows->Count(); ++row) Notify(connection, rows->Int(row, 0));
  }
  return orphans.Count() + expired.Count();
}

std::vector<std::int64_t> CallQueue::Changed() {
  std::vector<std::int64_t> calls;
  for (const std::string& payload : Connected().Notifications()) {
    // PostgreSQL notifies the sending session too, so calls this desk changed itself can be among
    // them, and one call can come more than once. A payload that does not begin with a number
    // gives 0.
    calls.push_back(std::strtoll(payload.c_str(), nullptr, 10));
  }
  return calls;
}

}  // namespace pelmora
