#include "call/call_control.h"

#include "call/dial_command.h"
#include "platform/errors.h"
#include "platform/port_advice.h"
#include "settings/port_map.h"

namespace pelmora {
namespace {

// The results after which the modem has given the call up, and what the user is told. The modem's
// own words follow in parentheses, so that the text can be looked up in its manual.
struct CallEnding {
  ModemResult result;
  std::string_view text;
  MessageIcon icon;
};

constexpr CallEnding kEndings[] = {
    {ModemResult::NoDialtone, "Ingen kopplingston.", MessageIcon::Error},
    {ModemResult::Busy, "Upptaget.", MessageIcon::Information},
    {ModemResult::NoAnswer, "Inget svar.", MessageIcon::Information},
    {ModemResult::Error, "Modemet godtog inte kommandot.", MessageIcon::Error},
};

// "COM1:" as the user knows it: "COM1".
std::string_view ShownPort(std::string_view port_name) {
  if (port_name.ends_with(':')) port_name.remove_suffix(1);
  return port_name;
}

}  // namespace

int SteppedProgress(int position) {
  const int next = position + kProgressStep;
  return next > kProgressMax ? kProgressMin : next;
}

void CallControl::ButtonPress() {
  if (Calling()) {
    HangUpWith(kCaptionCalling);
  } else {
    StartCall();
  }
}

void CallControl::StartCall() {
  if (settings_.FaxNumber.empty()) {
    boxes_.Show("Error", "Du m\xE5ste skriva in ett Faxnummer!", MessageIcon::Error,
                MessageButtons::Ok);
    return;
  }
  if (check_ && !check_->MayCall(keypad_.Entry())) return;
  if (follow_up_) follow_up_->BeforeCall();
  // One modem: a fax being received, or another program on the line, keeps calls off it.
  LineTaking taking = line_.Take(LineHolder::kCall, PortDevicePath(settings_.PortName, ini_path_));
  if (!taking.lease.Held()) {
    boxes_.Show("Pelmora", taking.refusal, MessageIcon::Information, MessageButtons::Ok);
    return;
  }
  lease_ = std::move(taking.lease);
  state_ = CallState::kCalling;
  controls_.SetEntryReadOnly(true);
  controls_.SetClearEnabled(false);
  controls_.SetCallButtonCaption(CallButtonCaption(state_));
  last_registration_ = keypad_.Entry();
  if (record_) record_->CallDialled(last_registration_, keypad_.RegCode());
  try {
    Dial();
  } catch (...) {
    // No call is under way after a failed dial: back to idle, and the box tells what failed.
    ShowIdle();
    controls_.StopWatchingPort();
    LineLease lease = std::move(lease_);
    if (port_.IsOpen()) {
      try {
        port_.Close();
      } catch (const InOutError&) {
        // The failure being reported is the dial's; the port is released all the same.
      }
    }
    // The call ended in the box the failure is about to show; of an I/O error the history keeps
    // the run time's words alone, not the port and the advice the box adds.
    try {
      throw;
    } catch (const InOutError& error) {
      Recorded(ErrorBoxText(InOutErrorMessage(error.Code())));
      throw;
    } catch (const std::exception& error) {
      Recorded(ErrorBoxText(error.what()));
      throw;
    }
  }
}

void CallControl::Dial() {
  dial_string_ = BuildDialString(settings_.RegistryNumber, settings_.FaxNumber,
                                 settings_.PauseUnits, keypad_.RegCode());
  try {
    // On the lease's own descriptor, so that the line's flock() has no gap.
    port_.Open(lease_.Device(), lease_.LendHold());
  } catch (const InOutError& error) {
    // The port is known here: the box names it, its device and what to do.
    throw InOutError(error.Code(),
                     PortFailureText(ShownPort(settings_.PortName), lease_.Device(), error.Code()));
  }
  port_.Write(CommandLine(dial_string_));
  replies_.Reset();
  controls_.WatchPort(port_.Handle());
  if (settings_.AutoHangUpOn) controls_.StartTimer();
}

void CallControl::ShowIdle() {
  state_ = CallState::kIdle;
  controls_.SetEntryReadOnly(false);
  controls_.FocusEntryAndSelectAll();
  controls_.SetClearEnabled(true);
  controls_.SetCallButtonCaption(CallButtonCaption(state_));
  controls_.StopTimer();
  tick_count_ = 0;
  controls_.SetProgressPosition(kProgressMin);
}

void CallControl::HangUp(bool got_through) {
  ShowIdle();
  // What the modem says from here on belongs to no call.
  controls_.StopWatchingPort();
  replies_.Reset();
  // The line is free once the port is released, even when releasing reports an error.
  LineLease lease = std::move(lease_);
  // Releasing the port is what ends the call; nothing is sent to the modem.
  port_.Close();
  if (got_through && follow_up_ && lease.Held()) {
    follow_up_->CallEnded(std::move(lease), last_registration_);
  }
}

void CallControl::HangUpWith(std::string_view outcome) {
  try {
    HangUp();
  } catch (...) {
    Recorded(outcome);
    throw;
  }
  Recorded(outcome);
}

void CallControl::Recorded(std::string_view outcome) {
  if (record_) record_->CallEnded(outcome);
}

void CallControl::Tick() {
  ++tick_count_;
  controls_.SetProgressPosition(SteppedProgress(controls_.ProgressPosition()));
  if (tick_count_ == settings_.AutoHangUpSeconds) HangUpWith(kOutcomeTimedOut);
}

void CallControl::PortReadable() {
  if (!port_.IsOpen()) return;
  const std::string bytes = port_.ReadAvailable();
  if (bytes.empty()) {
    // Readable, yet nothing came: the line has hung up, or a plain file stands in for the modem.
    // Neither will say anything, and watching on would only wake the window again and again. A
    // port with no descriptor (Windows) is asked on a timer, where nothing yet is the usual answer.
    if (port_.Handle() >= 0) controls_.StopWatchingPort();
    return;
  }
  for (const ModemReply& reply : replies_.Feed(bytes)) {
    if (EndsCall(reply)) return;  // what came after belongs to no call
  }
}

bool CallControl::EndsCall(const ModemReply& reply) {
  if (reply.result == ModemResult::NoCarrier) {
    // The modem has hung up by itself after the tones went out: nothing to tell.
    HangUpWith(std::string(kOutcomeModemHungUp) + " (" + reply.words + ")");
    return true;
  }
  for (const CallEnding& ending : kEndings) {
    if (ending.result != reply.result) continue;
    HangUp(false);
    const std::string text = std::string(ending.text) + " (" + reply.words + ")";
    boxes_.Show("Pelmora", text, ending.icon, MessageButtons::Ok);
    Recorded(text);
    return true;
  }
  return false;
}

}  // namespace pelmora
