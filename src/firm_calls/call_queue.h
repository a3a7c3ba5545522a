#pragma once
// The firm's queue of calls on its PostgreSQL server, beside the shared history (pelmora.firm_call
// and pelmora.call_request): a desk with no modem of its own asks for a lookup, and a desk with one
// takes the calls in order and makes them.
//
// How it works:
// - A call per number being looked up; a request per desk that asked for it. A number asked again
//   while its call waits, is being made, or was answered within the asking desk's days (and with
//   the same code) joins that call instead of making a second one.
// - A serving desk takes the oldest waiting call with SELECT ... FOR UPDATE SKIP LOCKED, so that
//   desks taking at once never take the same one. The call is marked taken, with the desk's name,
//   and committed before Take() returns: before anything reaches the modem. A call that breaks the
//   rules of CheckRequest is marked refused instead and never returned.
// - While a desk makes a call it holds an advisory lock on it on its connection. A call marked
//   taken, dialled or waiting for its fax whose lock nobody holds belongs to a desk that went away
//   (killed, powered off, its connection lost): Sweep() marks it "unknown" (one taken or dialled:
//   nobody knows whether the call was paid for) and it is never dialled again by itself.
// - Every change is told with NOTIFY on one channel, its payload the call's id: desks LISTEN and
//   wake on Socket(); Sweep() on a slow timer is the safety net.
// - Times are the server's, so that desks whose clocks differ agree on what has expired.
// - Text in and out is Windows-1252 (UTF-8 on the server). Failures throw server::ServerError; the
//   connection is made again at the next call after one was lost.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_store.h"

namespace pelmora {

namespace server {
class Connection;
}

enum class FirmCallState {
  kWaiting,    // in the queue
  kTaken,      // a serving desk has it and is about to dial
  kDialled,    // the dial line went to the serving desk's modem
  kFaxWait,    // the call got through; the serving desk waits for the fax
  kAnswered,   // pages came; `lookup` is the serving desk's lookup on the server
  kEnded,      // the call ended without an answer; `outcome` says how
  kNotCalled,  // it waited longer than the asking desk allowed
  kWithdrawn,  // the asking desk took it back before it was taken
  kRefused,    // it broke the rules; never dialled
  kUnknown,    // its serving desk went away once it had taken it: never dialled again by itself
};

// Whether nothing will change the call any more.
bool Finished(FirmCallState state);

struct FirmRequestStatus {
  std::int64_t call = 0;
  FirmCallState state = FirmCallState::kWaiting;
  std::string registration;
  std::string serving_desk;        // the desk that took it, once one has
  std::string outcome;             // of a call that ended, or why it was refused
  std::optional<LookupId> lookup;  // of an answered call, when the serving desk's lookup is known
  int place = 0;                   // while waiting: 1 when it is next
  int wait_minutes = 0;            // how long it may wait
  std::int64_t changed = 0;        // the server's time of the last change, seconds since 1970
};

struct TakenCall {
  std::int64_t call = 0;
  std::string registration;  // Windows-1252, checked
  std::string code;          // made by this desk's keypad
  std::string asking_desks;  // Windows-1252, ", " between them
};

class CallQueue {
 public:
  struct Place {
    std::string server;       // [History] Server
    std::string desk;         // this computer's name, Windows-1252
    int timeout_seconds = 3;  // for connecting, and for a server that stops answering
  };

  explicit CallQueue(Place place);
  ~CallQueue();
  CallQueue(const CallQueue&) = delete;
  CallQueue& operator=(const CallQueue&) = delete;

  const std::string& Desk() const { return place_.desk; }

  // A request of this desk for `registration` with its `code`; its id. It joins a call of the same
  // number and code that waits or is being made, or that was answered within `join_answered_days`
  // (0: never an answered one). A new call waits at most `wait_minutes`.
  std::int64_t Ask(std::string_view registration, std::string_view code, int wait_minutes,
                   int join_answered_days);
  // Takes the request back: true when its call was still waiting (nothing will be dialled for it;
  // the call is withdrawn when no other desk still waits for it), false when it is already taken.
  bool Withdraw(std::int64_t request);
  FirmRequestStatus Status(std::int64_t request);
  // This desk's requests from `since` (server time) on, newest first, each with its status.
  std::vector<std::pair<std::int64_t, FirmRequestStatus>> Requests(std::int64_t since);

  // The next waiting call, taken by this desk and committed; none when none waits. Calls that
  // expired are marked not called, those that break the rules refused, on the way.
  std::optional<TakenCall> Take();
  // The dial line has gone to the modem.
  void Dialled(std::int64_t call);
  // The call ended: with `got_through` the serving desk waits for the fax; otherwise it is over,
  // and `outcome` says how.
  void CallEnded(std::int64_t call, std::string_view outcome, bool got_through);
  // A page of the answer came (or its text was read): the call is answered with this desk's
  // newest lookup of the number made at `since` or later (this desk's clock, as its history has
  // it).
  void Answered(std::int64_t call, std::int64_t since);
  // The wait for the fax ended with no page.
  void NoAnswer(std::int64_t call, std::string_view outcome);

  // Marks the calls whose serving desk went away (see above), and those that waited too long.
  // Returns how many changed.
  int Sweep();

  // The descriptor the changes are told on, once connected; -1 otherwise.
  int Socket() const;
  // Connects when not connected. Throws as every call does.
  void Reach();
  // The calls told changed since the last call (read without waiting).
  std::vector<std::int64_t> Changed();
  // The server's time, in seconds since 1970.
  std::int64_t ServerTime();

 private:
  server::Connection& Connected();
  void Finish(std::int64_t call);
  template <typename Work>
  auto InTransaction(Work&& work);

  Place place_;
  std::unique_ptr<server::Connection> connection_;
  std::vector<std::int64_t> locked_;  // the calls this desk's connection holds the lock on
};

// The words of the state for the status lines (Windows-1252).
std::string_view StateName(FirmCallState state);

}  // namespace pelmora
