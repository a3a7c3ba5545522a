#pragma once
// One call: the call button starts it or ends it, the one-second timer ends it by itself. Whether a
// call is under way is told by the call button's caption alone.

#include <string>
#include <string_view>

#include "call/keypad.h"
#include "call/modem_reply.h"
#include "fax/port_share.h"
#include "platform/message_box.h"
#include "platform/serial_port.h"
#include "settings/settings.h"

namespace pelmora {

// Windows-1252 captions of the call button.
inline constexpr std::string_view kCaptionIdle = "Ring Upp";
inline constexpr std::string_view kCaptionCalling = "L\xE4gg P\xE5";

inline constexpr int kProgressMin = 0;
inline constexpr int kProgressMax = 30;
inline constexpr int kProgressStep = 1;

// The main window's controls that a call works on.
class CallControls {
 public:
  virtual ~CallControls() = default;
  virtual void SetEntryReadOnly(bool read_only) = 0;
  virtual void FocusEntryAndSelectAll() = 0;
  virtual void SetClearEnabled(bool enabled) = 0;
  virtual std::string CallButtonCaption() const = 0;
  virtual void SetCallButtonCaption(std::string_view caption) = 0;
  virtual void StartTimer() = 0;
  virtual void StopTimer() = 0;
  virtual int ProgressPosition() const = 0;
  virtual void SetProgressPosition(int position) = 0;
  // Calls CallControl::PortReadable whenever `fd` has something to read, until told to stop.
  virtual void WatchPort(int fd) = 0;
  virtual void StopWatchingPort() = 0;
};

// The progress bar's position after one step: past its maximum it starts again at the beginning.
int SteppedProgress(int position);

class CallControl {
 public:
  // The settings, the keypad's code and the settings path are the window's; they are read at the
  // moment each step needs them, so a reload during a call takes effect at the next tick.
  CallControl(CallControls& controls, MessageBoxes& boxes, const CallSettings& settings,
              const Keypad& keypad, const std::string& ini_path)
      : controls_(controls),
        boxes_(boxes),
        settings_(settings),
        keypad_(keypad),
        ini_path_(ini_path) {}
  ~CallControl() { ReleasePort(PortHolder::kCall); }

  bool Calling() const { return controls_.CallButtonCaption() != kCaptionIdle; }

  // The call button: starts a call when idle, ends the one under way otherwise.
  void ButtonPress();
  // One second of the automatic hang-up timer.
  void Tick();
  // The port has something to read: the modem's answers, a few of which end the call.
  void PortReadable();

  void Dial();
  void HangUp();

  int TickCount() const { return tick_count_; }
  const std::string& DialString() const { return dial_string_; }

 private:
  void StartCall();
  // Ends the call on a result that says it is over; returns whether it did.
  bool EndsCall(const ModemReply& reply);

  CallControls& controls_;
  MessageBoxes& boxes_;
  const CallSettings& settings_;
  const Keypad& keypad_;
  const std::string& ini_path_;
  PortFile port_;
  ModemReplyReader replies_;
  int tick_count_ = 0;
  std::string dial_string_;
};

}  // namespace pelmora
