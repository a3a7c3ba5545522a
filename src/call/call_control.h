#pragma once
// One call: the call button starts it or ends it, the one-second timer ends it by itself, and the
// modem's answers may end it too. The call holds the modem line from its start to its end.

#include <string>
#include <string_view>

#include "call/keypad.h"
#include "call/modem_reply.h"
#include "line/modem_line.h"
#include "platform/message_box.h"
#include "platform/serial_port.h"
#include "settings/settings.h"

namespace pelmora {

// Whether a call is under way. Idle until a press dials; calling until Lägg På, the timer or the
// modem's answer ends it. A dial that fails, at opening the port or at writing the line, goes
// straight back to idle: no call is under way, the port and the line are free, and its error is
// shown as any other.
enum class CallState { kIdle, kCalling };

// Windows-1252 captions of the call button.
inline constexpr std::string_view kCaptionIdle = "Ring Upp";
inline constexpr std::string_view kCaptionCalling = "L\xE4gg P\xE5";

// The call button's caption in `state`.
constexpr std::string_view CallButtonCaption(CallState state) {
  return state == CallState::kIdle ? kCaptionIdle : kCaptionCalling;
}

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
  virtual void SetCallButtonCaption(std::string_view caption) = 0;
  virtual void StartTimer() = 0;
  virtual void StopTimer() = 0;
  virtual int ProgressPosition() const = 0;
  virtual void SetProgressPosition(int position) = 0;
  // Calls CallControl::PortReadable whenever `fd` has something to read, until told to stop. An
  // `fd` of -1 is a port with no descriptor to watch (Windows): then it calls it on a short timer.
  virtual void WatchPort(int fd) = 0;
  virtual void StopWatchingPort() = 0;
};

// What may follow a call on its line: the session hands the line of a call that got through to
// the fax receiver, which waits for the registry's answer.
class CallFollowUp {
 public:
  virtual ~CallFollowUp() = default;
  // Before a call takes the line: a wait that nothing has answered yet lets it go.
  virtual void BeforeCall() = 0;
  // A call that got through has ended (Lägg På, the timer, or the modem's NO CARRIER), its port
  // released. `lease` is its line, still held: the follow-up keeps it or lets it go. `registration`
  // is the number called.
  virtual void CallEnded(LineLease lease, const std::string& registration) = 0;
};

// Asked when Ring Upp would start a call, the fax number set, before anything of the call is done:
// false leaves everything as it was, and no call is made. `registration` is the entry as typed.
class CallCheck {
 public:
  virtual ~CallCheck() = default;
  virtual bool MayCall(std::string_view registration) = 0;
};

// Where each call is written down: told as it is dialled and as it ends. Texts are Windows-1252.
class CallRecord {
 public:
  virtual ~CallRecord() = default;
  // A call for `registration` (as typed), whose keypad code is `code`, is being dialled.
  virtual void CallDialled(std::string_view registration, std::string_view code) = 0;
  // That call has ended, and `outcome` says how in the words the user saw: the button pressed, the
  // box shown (of an I/O error, the run time's words alone, as "File not found."), or one of the
  // outcomes below.
  virtual void CallEnded(std::string_view outcome) = 0;
};

// How a call ended when no box said it.
inline constexpr std::string_view kOutcomeTimedOut = "Tiden gick ut";
// Followed by the modem's words in parentheses, as the boxes have them.
inline constexpr std::string_view kOutcomeModemHungUp = "Modemet lade p\xE5.";

// The progress bar's position after one step: past its maximum it starts again at the beginning.
int SteppedProgress(int position);

class CallControl {
 public:
  // The settings, the keypad's code and the settings path are the session's; they are read at
  // the moment each step needs them, so a reload during a call takes effect at the next tick. The
  // call takes `line` while it is under way. Ending, the call releases the port and then the line.
  CallControl(CallControls& controls, MessageBoxes& boxes, const CallSettings& settings,
              const Keypad& keypad, const std::string& ini_path, ModemLine& line)
      : controls_(controls),
        boxes_(boxes),
        settings_(settings),
        keypad_(keypad),
        ini_path_(ini_path),
        line_(line) {}

  CallState State() const { return state_; }
  bool Calling() const { return state_ == CallState::kCalling; }
  // The registration number (Windows-1252, as typed) of the last call that was dialled; empty
  // before the first.
  const std::string& LastRegistration() const { return last_registration_; }

  // The call button: starts a call when idle, ends the one under way otherwise.
  void ButtonPress();
  // One second of the automatic hang-up timer.
  void Tick();
  // The port has something to read: the modem's answers, a few of which end the call.
  void PortReadable();

  void Dial();
  // Ends the call under way. `got_through` says whether the call reached the other end, so that
  // what follows it may have the line.
  void HangUp(bool got_through = true);

  // Told of each call's start and of its end when it got through; none by default.
  void SetFollowUp(CallFollowUp* follow_up) { follow_up_ = follow_up; }

  // Asked before each call from here on; none when null.
  void SetCheck(CallCheck* check) { check_ = check; }

  // Where the calls from here on are written down; none when null.
  void SetRecord(CallRecord* record) { record_ = record; }

  int TickCount() const { return tick_count_; }
  const std::string& DialString() const { return dial_string_; }

 private:
  void StartCall();
  // The window as it is with no call under way; `state_` idle.
  void ShowIdle();
  // Ends the call on a result that says it is over; returns whether it did.
  bool EndsCall(const ModemReply& reply);
  // Hangs up and writes down `outcome`, even when releasing the port fails.
  void HangUpWith(std::string_view outcome);
  void Recorded(std::string_view outcome);

  CallControls& controls_;
  MessageBoxes& boxes_;
  const CallSettings& settings_;
  const Keypad& keypad_;
  const std::string& ini_path_;
  ModemLine& line_;
  CallState state_ = CallState::kIdle;
  LineLease lease_;
  PortFile port_;  // after the lease, so that the port is released before the line
  std::string last_registration_;
  ModemReplyReader replies_;
  int tick_count_ = 0;
  std::string dial_string_;
  CallFollowUp* follow_up_ = nullptr;
  CallCheck* check_ = nullptr;
  CallRecord* record_ = nullptr;
};

}  // namespace pelmora
