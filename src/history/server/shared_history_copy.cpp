// The desk's copy of the firm's lookups, kept up to date while the server answers:
// - the lookups added since the newest copied, oldest first, a bounded number at a time, so that a
//   first copy of a long history is spread over several answers and holds up no keystroke long;
// - those of the last hours before the newest copied again, as their outcome, pages and text come
//   in after they are added (their text only now and then: it is the bulk of a lookup);
// - now and then, the count up to the newest copied compared with the copy's: when it differs
//   (lookups deleted, or one committed after a later one was copied), the ids tell which.
#include <algorithm>
#include <iterator>

#include "history/server/shared_history.h"

namespace pelmora {
namespace {

constexpr int kCopyBatch = 500;
constexpr int kCopyBatches = 4;  // at one answer
// How long after it was made a lookup may still change: its answer comes within half an hour,
// and its pages are read within minutes of that; the desks' clocks may differ too.
constexpr std::int64_t kStillComing = 3 * 60 * 60;

}  // namespace

void SharedHistory::Copy(const std::optional<HistoryLookup>& lookup) {
  if (lookup && lookup->id > 0) local_.CopyFirmLookups({FirmLookup{*lookup, std::nullopt}});
}

void SharedHistory::KeepCopy() {
  if (copying_) return;
  copying_ = true;
  // What is new, and the outcomes and page counts of the last hours, at every answer: a colleague's
  // lookup and its answer are known here the moment before the server goes. The rest is due
  // every `retry_after`.
  const auto now = std::chrono::steady_clock::now();
  const bool whole = !copied_at_ || now - *copied_at_ >= retry_after_;
  if (whole) copied_at_ = now;
  CopyFirm(whole);
  copying_ = false;
  // A server gone in the middle is noted as at any other call.
  if (!server_.Usable()) Answered();
}

void SharedHistory::CopyFirm(bool whole) {
  const std::optional<SqliteHistory::FirmCopyExtent> copy = local_.FirmCopy();
  if (!copy) return;
  LookupId after = copy->newest;
  if (copy->newest > 0) {
    if (whole) {
      const std::optional<std::int64_t> count = server_.FirmCount(copy->newest);
      if (!count) return;
      if (*count != copy->count) {
        const std::optional<std::vector<LookupId>> there = server_.FirmIds(copy->newest);
        const std::optional<std::vector<LookupId>> here = local_.FirmIds();
        if (!there || !here) return;
        std::vector<LookupId> gone;
        std::set_difference(here->begin(), here->end(), there->begin(), there->end(),
                            std::back_inserter(gone));
        std::vector<LookupId> missing;
        std::set_difference(there->begin(), there->end(), here->begin(), here->end(),
                            std::back_inserter(missing));
        if (!local_.ForgetFirmLookups(gone)) return;
        if (!missing.empty()) after = missing.front() - 1;
      }
    }
    const PgHistory::FirmLookups recent =
        server_.FirmLookupsSince(copy->newest_time - kStillComing, copy->newest, kCopyBatch, whole);
    if (!recent || !local_.CopyFirmLookups(*recent)) return;
  }
  for (int batch = 0; batch < kCopyBatches; ++batch) {
    const PgHistory::FirmLookups more = server_.FirmLookupsAfter(after, kCopyBatch);
    if (!more || !local_.CopyFirmLookups(*more)) return;
    if (static_cast<int>(more->size()) < kCopyBatch) break;
    after = more->back().lookup.id;
  }
  if (whole && reached_) local_.SetReached(*reached_);
}

}  // namespace pelmora
