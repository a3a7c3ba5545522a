#pragma once
// The lookups of this run written into the history as they happen: each call as it is dialled and
// how it ended, each received page with the lookup it answers, and the page's text once read.
//
// What callers can count on:
// - Nothing here throws, and nothing here stops a call or a fax: a history that cannot save is
//   told to the user, once until it can save again, and the call or the page goes on without it.
// - The history's messages never come up in the middle of a call or of a page coming in: they
//   wait for the call's end, or for TellNotices() at a moment a box may come up.
// - The pages of one reception answer one lookup: the call dialled last in this run, when it was
//   dialled at most kAnswerWithin before the first page and no earlier reception answered it;
//   otherwise a lookup of their own, with no registration number and kOutcomeFaxWithoutCall.
// - Every page is read into text by the page reader, a program of its own (see PageReading),
//   whether or not the history could save it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "call/call_control.h"
#include "history/history_store.h"
#include "page_text/page_text.h"
#include "platform/message_box.h"

namespace pelmora {

// How long after its call a fax is taken as the registry's answer to it, in seconds.
inline constexpr std::int64_t kAnswerWithin = 30 * 60;

// The outcome of a lookup made for a fax that came with no call of ours before it (Windows-1252).
inline constexpr std::string_view kOutcomeFaxWithoutCall =
    "Fax utan f\xF6reg\xE5"
    "ende samtal";

class LookupLog final : public CallRecord {
 public:
  // Seconds since 1970-01-01 UTC.
  using Clock = std::function<std::int64_t()>;

  // Keeps the history in `history_path`, opened when first written or read: the program's window
  // comes up without waiting for it. `now` tells the time of each lookup (the system clock when not
  // given).
  explicit LookupLog(std::string history_path, Clock now = {});
  // Readings still under way are stopped; the text of those done is saved.
  ~LookupLog() override;
  LookupLog(const LookupLog&) = delete;
  LookupLog& operator=(const LookupLog&) = delete;

  // With `server` set before the history is first opened, the history is shared there
  // (see OpenHistory).
  void ShareOn(std::string server) { server_ = std::move(server); }
  // Whether the settings name a server to share the history on.
  bool SharedOnServer() const { return !server_.empty(); }
  HistoryStore& Store();
  // The time a lookup made now would get.
  std::int64_t Now() const { return now_(); }

  // Where the history's messages are shown; none are shown while null.
  void TellThrough(MessageBoxes* boxes) { boxes_ = boxes; }
  // Shows the history's message waiting to be told, if any.
  void TellNotices();

  // CallRecord
  void CallDialled(std::string_view registration, std::string_view code) override;
  void CallEnded(std::string_view outcome) override;
  // The call under way, if any, ends without a word from the user or the modem.
  void CallAbandoned(std::string_view outcome);

  // The page reader the pages from here on are read with (the installed one when not set).
  void ReadPagesWith(PageReader reader) { reader_ = std::move(reader); }

  // A reception starts: the pages from here on are one answer.
  void ReceptionStarted();
  // The page in `path` has arrived whole: written into the history and read into text. Watch the
  // reading's DoneFd() and then hand it back to PageRead(); it stays valid until then or until
  // this log goes.
  const PageReading& PageArrived(const std::string& path);
  // The reading from PageArrived() is Done(): its text is saved to its page and the reading let go.
  // Returns what it read. TellNotices() afterwards shows what the history could not save.
  PageText PageRead(const PageReading& reading);

  // Told after each page of a reception, and each page's text, has been handed to the history
  // (the firm's queue marks a call answered by it); none when empty.
  void SetPageSaved(std::function<void()> saved) { page_saved_ = std::move(saved); }

  // The lookup the pages of this reception go to; none before the first page or when it could not
  // be saved.
  std::optional<LookupId> AnswerLookup() const { return answer_; }

 private:
  struct Reading {
    std::optional<PageId> page;
    std::unique_ptr<PageReading> reading;
  };

  void Noticed(std::string_view message);
  // Takes the result of one write: a success makes the next failure worth telling again.
  template <typename Result>
  Result Saved(Result result);
  std::optional<LookupId> LookupForAnswer();
  void SaveText(const Reading& reading);

  Clock now_;
  std::string pending_notice_;  // before the store, which may tell as it opens
  bool told_ = false;           // the failures since the last write that worked have been told
  MessageBoxes* boxes_ = nullptr;
  bool calling_ = false;
  std::string history_path_;
  std::string server_;
  std::unique_ptr<HistoryStore> store_;  // opened by Store()
  std::optional<LookupId> call_lookup_;  // of the call dialled last, while it may be answered
  std::int64_t call_time_ = 0;
  bool answer_chosen_ = false;  // the reception's first page has come
  std::optional<LookupId> answer_;
  std::optional<PageReader> reader_;
  std::function<void()> page_saved_;
  std::vector<Reading> readings_;  // after the store: the readings end before it closes
};

}  // namespace pelmora
