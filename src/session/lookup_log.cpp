/*
 * Ties calls, fax pages and page texts together in the history. CallDialled leaves its lookup in
 * call_lookup_, the first page after ReceptionStarted claims it or makes a new one, and PageRead
 * later adds the text to the page's record. Each write passes through Saved, while failure
 * messages wait in pending_notice_ until TellNotices.
 */
#include "session/lookup_log.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "session/history_choice.h"

namespace pelmora {
namespace {

std::int64_t SystemTime() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

LookupLog::LookupLog(std::string history_path, Clock now)
    : now_(now ? std::move(now) : Clock(SystemTime)), history_path_(std::move(history_path)) {}

HistoryStore& LookupLog::Store() {
  if (!store_) {
    // The callback holds `this`, so the log must stay at one address; its deleted copying sees to
    // that.
    store_ =
        OpenHistory(history_path_, server_, [this](std::string_view message) { Noticed(message); });
  }
  return *store_;
}

LookupLog::~LookupLog() {
  // SaveText may call page_saved_ even here, so whatever that callback uses must outlive the log.
  for (const Reading& reading : readings_) {
    if (reading.reading->Done()) SaveText(reading);
  }
}

void LookupLog::Noticed(std::string_view message) {
  // The first failure says why; the ones after it follow from it.
  if (told_ || !pending_notice_.empty()) return;
  pending_notice_ = message;
}

template <typename Result>
Result LookupLog::Saved(Result result) {
  // Only told_ is cleared: a message still waiting is shown even if a later write works.
  if (result) told_ = false;
  return result;
}

void LookupLog::TellNotices() {
  if (pending_notice_.empty() || boxes_ == nullptr) return;
  // Emptied and marked as told before the box opens, so a call back into the log meanwhile cannot
  // show it twice.
  const std::string notice = std::exchange(pending_notice_, {});
  told_ = true;
  boxes_->Show("Pelmora", notice, MessageIcon::Information, MessageButtons::Ok);
}

void LookupLog::CallDialled(std::string_view registration, std::string_view code) {
  calling_ = true;
  call_time_ = now_();
  // A failed save leaves this empty, so a fax cannot be credited to the previous call.
  call_lookup_ = Saved(Store().AddLookup(call_time_, registration, code));
}

void LookupLog::CallEnded(std::string_view outcome) {
  if (!calling_) return;
  CallAbandoned(outcome);
  TellNotices();
}

void LookupLog::CallAbandoned(std::string_view outcome) {
  if (!calling_) return;
  calling_ = false;
  if (call_lookup_) Saved(Store().SetOutcome(*call_lookup_, outcome));
}

void LookupLog::ReceptionStarted() {
  answer_chosen_ = false;
  answer_.reset();
}

std::optional<LookupId> LookupLog::LookupForAnswer() {
  const std::int64_t now = now_();
  // A call at 1000 can claim a first page up to 2800; later pages follow answer_ whatever the
  // time.
  if (call_lookup_ && now - call_time_ <= kAnswerWithin) {
    // One answer to a call: a later fax is no answer to it.
    return std::exchange(call_lookup_, std::nullopt);
  }
  const std::optional<LookupId> own = Saved(Store().AddLookup(now, "", ""));
  if (own) Saved(Store().SetOutcome(*own, kOutcomeFaxWithoutCall));
  return own;
}

const PageReading& LookupLog::PageArrived(const std::string& path) {
  if (!answer_chosen_) {
    // Kept apart from answer_ so that a failed lookup is not tried again for each page.
    answer_chosen_ = true;
    answer_ = LookupForAnswer();
  }
  Reading reading;
  if (answer_) reading.page = Saved(Store().AddPage(*answer_, path));
  reading.reading = std::make_unique<PageReading>(path, reader_ ? *reader_ : InstalledPageReader());
  readings_.push_back(std::move(reading));
  if (page_saved_) page_saved_();
  // The reading lives on the heap, so the reference survives growth of the vector.
  return *readings_.back().reading;
}

void LookupLog::SaveText(const Reading& reading) {
  const PageText& result = reading.reading->Result();
  // A reading stopped early found nothing about the page; it stays unread.
  if (!reading.page || result.note == kReadingStopped) return;
  Saved(Store().SetPageText(*reading.page, result.text));
  if (page_saved_) page_saved_();
}

PageText LookupLog::PageRead(const PageReading& reading) {
  const auto found = std::find_if(readings_.begin(), readings_.end(),
                                  [&](const Reading& r) { return r.reading.get() == &reading; });
  if (found == readings_.end() || !reading.Done()) return {};
  // Copied first, since the erase destroys the reading and ends the caller's reference.
  PageText result = found->reading->Result();
  SaveText(*found);
  readings_.erase(found);
  return result;
}

}  // namespace pelmora
