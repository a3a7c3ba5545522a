#pragma once
// A desk's part in the firm's queue of calls, as its session uses it: the requests this desk
// asked for, followed until they end and shown through a view, and, at a desk that serves the
// firm, the call it makes for the queue. The session starts and ends the calls on its own modem;
// this says what they are for.
//
// Nothing here throws: a queue that cannot be reached is told in the status line and tried again
// at the next wake.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "firm_calls/call_queue.h"
#include "firm_calls/firm_call_view.h"
#include "history/history_store.h"

namespace pelmora {

class FirmDesk {
 public:
  FirmDesk(CallQueue::Place place, std::function<HistoryStore&()> history);

  void SetView(FirmCallView* view);
  const std::string& Desk() const { return queue_.Desk(); }

  // Asks the firm for a call; false, with the reason shown, when the queue cannot take it.
  bool Ask(std::string_view registration, std::string_view code, int wait_minutes,
           int join_answered_days);
  // Whether a request of this desk waits to be taken.
  bool Waiting() const;
  // Takes this desk's waiting requests back (Lägg På).
  void Withdraw();

  // The next call this desk makes for the firm, taken; none when none waits or the queue cannot
  // be reached.
  std::optional<TakenCall> TakeNext(std::int64_t now);
  const std::optional<TakenCall>& Serving() const { return serving_; }
  // The call being made for the firm went out to the modem.
  void Dialled();
  // It ended; `waiting_for_fax` when the desk now waits for the registry's fax.
  void CallEnded(std::string_view outcome, bool waiting_for_fax);
  // A page of its answer (or a page's text) was saved in the history.
  void PageSaved();
  // The wait for the fax ended with `pages` pages; `outcome` when none came.
  void AnswerEnded(int pages, std::string_view outcome);

  // Reads what the queue told, looks it over on the safety net, and shows the requests' states.
  void Wake(std::chrono::steady_clock::time_point now);

 private:
  struct Followed {
    FirmRequestStatus status;
    int pages_shown = -1;
    int texts_shown = -1;
    bool told = false;  // its final state has been shown
  };
  template <typename Work>
  bool Reached(Work&& work);
  void Watch();
  void Refresh(std::int64_t request, Followed& followed);
  void Show(std::string_view text);

  CallQueue queue_;
  std::function<HistoryStore&()> history_;
  FirmCallView* view_ = nullptr;
  int watched_ = -2;
  std::map<std::int64_t, Followed> followed_;  // this desk's requests, by id
  std::optional<TakenCall> serving_;
  std::int64_t serving_since_ = 0;  // this desk's clock, as its history has it
  bool serving_fax_ = false;
  std::optional<std::chrono::steady_clock::time_point> last_sweep_;
  std::string last_failure_;
};

}  // namespace pelmora
