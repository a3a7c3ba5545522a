#pragma once
// What the main window shows of the firm's queue of calls: a plain interface, with no part of the
// queue itself, so that a window can show it whether or not this build has the queue.

#include <chrono>
#include <string_view>

#include "history/history_store.h"

namespace pelmora {

// The main window, for the firm's calls.
class FirmCallView {
 public:
  virtual ~FirmCallView() = default;
  // The status line (Windows-1252).
  virtual void ShowFirmStatus(std::string_view text) = 0;
  // The answer to a request of this desk: the lookup with its pages so far, shown as a fax this
  // desk received. Called again as more pages or their texts come.
  virtual void ShowFirmAnswer(const HistoryLookup& lookup) = 0;
  // Call FirmDesk::Wake (through the session) whenever `fd` can be read, and on a slow timer
  // besides; -1: on the timer alone.
  virtual void WatchFirmQueue(int fd) = 0;
};

// How often a desk looks at the queue when nothing has told it of a change.
inline constexpr std::chrono::seconds kFirmSafetyNet{20};

}  // namespace pelmora
