#pragma once
// The talk with a Class 1 fax modem (ITU T.31): commands, the result lines that answer them, and
// blocks of DLE-framed data. What the modem says is read in slices, and after each the caller's
// clock ticks (T.30's timers run on it). Raises ModemFailure when the modem has gone, and
// ReceptionStopped once `stop` has turned true.

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fax/modem_channel.h"

namespace pelmora {

// A failure that ends the reception, in the user's words (Windows-1252).
class ModemFailure : public std::runtime_error {
 public:
  explicit ModemFailure(std::string_view words) : std::runtime_error(std::string(words)) {}
};
struct ReceptionStopped {};

class Class1Modem {
 public:
  enum class Reply { kOk, kConnect, kError, kNoCarrier, kFcError, kAborted, kNone };

  Class1Modem(ModemChannel& channel, const std::atomic<bool>& stop, std::function<void()> tick)
      : channel_(channel), stop_(stop), tick_(std::move(tick)) {}

  void Command(std::string_view command);  // "AT…", CR added
  void Send(std::string_view bytes);
  bool Gone() { return channel_.Gone(); }

  // Reads result lines until a final one (kNone once `limit` has passed); the lines before it go
  // to `info`. While `give_way` answers true the wait is cut short: the command is aborted
  // (kAborted).
  Reply AwaitReply(std::chrono::milliseconds limit, const std::function<bool()>& give_way = {},
                   std::vector<std::string>* info = nullptr);
  // Hands the data that follows CONNECT to `take` as it comes, up to DLE ETX. False, with the
  // command aborted, when the modem fell silent for `quiet_limit` first.
  bool TakeBlock(const std::function<void(std::string&)>& take,
                 std::chrono::milliseconds quiet_limit);
  // Ends a receive command under way (any byte does), dropping what was on its way.
  void Abort();
  // Takes in what the modem says within `limit`, then ticks.
  void Pump(std::chrono::milliseconds limit);
  // Forgets what the modem said and was not taken yet.
  void Discard() {
    in_.clear();
    skip_line_feed_ = false;
  }
  // The next whole line the modem said, without its line end; none yet.
  std::optional<std::string> TakeLine();

 private:
  ModemChannel& channel_;
  const std::atomic<bool>& stop_;
  std::function<void()> tick_;
  std::string in_;               // what the modem said that is not taken yet
  bool skip_line_feed_ = false;  // a line ended in CR at the end of what came; LF may follow
};

}  // namespace pelmora
