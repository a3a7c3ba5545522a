/*
 * Joins one desk's session to the firm's queue in two roles: it follows the requests made here
 * until their outcome has been shown, and it keeps the one call being made for others. Calls that
 * talk to the server go through Reached(), which turns a ServerError into a status line and a
 * false result. Wake() drives the asking side by refreshing the followed requests; the serving
 * side runs TakeNext(), Dialled(), CallEnded(), then PageSaved() and AnswerEnded() when a fax is
 * awaited.
 */
#include "firm_calls/firm_desk.h"

#include <utility>

#include "firm_calls/firm_texts.h"
#include "history/server/pq_connection.h"
#include "platform/cp1252.h"

namespace pelmora {

FirmDesk::FirmDesk(CallQueue::Place place, std::function<HistoryStore&()> history)
    : queue_(std::move(place)), history_(std::move(history)) {}

void FirmDesk::SetView(FirmCallView* view) {
  view_ = view;
  // Socket() gives -1 or a descriptor, so -2 equals neither and Watch() tells a new view even when
  // the queue is not connected.
  watched_ = -2;
  if (view_) Watch();
}

void FirmDesk::Show(std::string_view text) {
  if (view_) view_->ShowFirmStatus(text);
}

void FirmDesk::Watch() {
  const int fd = queue_.Socket();
  if (view_ && fd != watched_) {
    watched_ = fd;
    view_->WatchFirmQueue(fd);
  }
}

template <typename Work>
bool FirmDesk::Reached(Work&& work) {
  try {
    work();
    last_failure_.clear();
    Watch();
    return true;
  } catch (const server::ServerError& error) {
    // Told once until the queue answers again: the safety net tries it on.
    const std::string text =
        "K\xF6n p\xE5 servern kan inte n\xE5s (" + Utf8ToCp1252(error.words) + ").";
    if (text != last_failure_) Show(text);
    last_failure_ = text;
    // Looked at after a failure as after a success, since the work may have lost or remade the
    // connection and so changed the descriptor.
    Watch();
    return false;
  }
}

bool FirmDesk::Ask(std::string_view registration, std::string_view code, int wait_minutes,
                   int join_answered_days) {
  return Reached([&] {
    const std::int64_t request = queue_.Ask(registration, code, wait_minutes, join_answered_days);
    // Entered before its status is read: if Refresh() throws, the request stays followed and a
    // later Wake() reads it.
    Followed& followed = followed_[request];
    Refresh(request, followed);
  });
}

bool FirmDesk::Waiting() const {
  for (const auto& [request, followed] : followed_) {
    if (followed.status.state == FirmCallState::kWaiting) return true;
  }
  return false;
}

void FirmDesk::Withdraw() {
  Reached([&] {
    for (auto& [request, followed] : followed_) {
      // The state is the one last read, so the call may have been taken since; Refresh() then
      // shows where it stands.
      if (followed.status.state != FirmCallState::kWaiting) continue;
      queue_.Withdraw(request);
      Refresh(request, followed);
    }
  });
}

std::optional<TakenCall> FirmDesk::TakeNext(std::int64_t now) {
  if (serving_) return std::nullopt;
  Reached([&] {
    serving_ = queue_.Take();
    // A minute back: the call's lookup is made a moment after this, by this desk's clock.
    serving_since_ = now - 60;
    serving_fax_ = false;
  });
  if (serving_) Show(ServingDeskText(serving_->asking_desks, serving_->registration));
  return serving_;
}

void FirmDesk::Dialled() {
  if (serving_) Reached([&] { queue_.Dialled(serving_->call); });
}

void FirmDesk::CallEnded(std::string_view outcome, bool waiting_for_fax) {
  if (!serving_ || serving_fax_) return;
  // Marked even when the server cannot be reached now: the call is this desk's no longer, and a
  // desk that finds it later marks it unknown, never dials it again.
  Reached([&] { queue_.CallEnded(serving_->call, outcome, waiting_for_fax); });
  // With a fax to come serving_ is kept, which holds off TakeNext() until AnswerEnded(); otherwise
  // the desk is free at once.
  serving_fax_ = waiting_for_fax;
  if (!waiting_for_fax) serving_.reset();
}

void FirmDesk::PageSaved() {
  if (serving_ && serving_fax_) {
    Reached([&] { queue_.Answered(serving_->call, serving_since_); });
  }
}

void FirmDesk::AnswerEnded(int pages, std::string_view outcome) {
  if (!serving_ || !serving_fax_) return;
  if (pages > 0) {
    Reached([&] { queue_.Answered(serving_->call, serving_since_); });
  } else {
    Reached([&] { queue_.NoAnswer(serving_->call, outcome); });
  }
  serving_.reset();
  serving_fax_ = false;
}

void FirmDesk::Refresh(std::int64_t request, Followed& followed) {
  followed.status = queue_.Status(request);
  const FirmRequestStatus& status = followed.status;
  if (status.state == FirmCallState::kAnswered) {
    HistoryStore& history = history_();
    std::optional<HistoryLookup> lookup;
    if (status.lookup) lookup = history.Get(*status.lookup);
    // Without a lookup id, or when the history has nothing under it, the lookup that LastLookup()
    // gives for the number stands in.
    if (!lookup) {
      if (const auto last = history.LastLookup(status.registration)) lookup = history.Get(last->id);
    }
    if (lookup && !lookup->pages.empty()) {
      int texts = 0;
      for (const HistoryPage& page : lookup->pages) texts += page.text ? 1 : 0;
      const int pages = static_cast<int>(lookup->pages.size());
      // Both counts start at -1, so the first pages are shown. Two pages go out with no texts,
      // again with one text, and again with both, when told becomes true.
      if (pages != followed.pages_shown || texts != followed.texts_shown) {
        followed.pages_shown = pages;
        followed.texts_shown = texts;
        if (view_) view_->ShowFirmAnswer(*lookup);
      }
      // Followed on until each page has its text.
      followed.told = texts == pages;
    }
    Show(AskingDeskText(status));
    return;
  }
  if (!followed.told) Show(AskingDeskText(status));
  followed.told = Finished(status.state);
}

void FirmDesk::Wake(std::chrono::steady_clock::time_point now) {
  Reached([&] {
    queue_.Reach();
    const bool changed = !queue_.Changed().empty();
    const bool sweep = !last_sweep_ || now - *last_sweep_ >= kFirmSafetyNet;
    if (sweep) {
      last_sweep_ = now;
      queue_.Sweep();
    }
    if (!changed && !sweep) return;
    for (auto it = followed_.begin(); it != followed_.end();) {
      Refresh(it->first, it->second);
      // A told request is dropped here; erase() gives the next iterator, so the loop stays valid.
      it = it->second.told ? followed_.erase(it) : std::next(it);
    }
  });
}

}  // namespace pelmora
