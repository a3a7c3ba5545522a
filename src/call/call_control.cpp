#include "call/call_control.h"

#include "call/dial_command.h"
#include "fax/port_share.h"

namespace pelmora {

int SteppedProgress(int position) {
  const int next = position + kProgressStep;
  return next > kProgressMax ? kProgressMin : next;
}

void CallControl::ButtonPress() {
  if (Calling()) {
    HangUp();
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
  // One modem: a fax being received keeps calls off the line.
  if (!TakePort(PortHolder::kCall)) {
    boxes_.Show("Pelmora", PortHeldMessage(CurrentPortHolder()), MessageIcon::Information,
                MessageButtons::Ok);
    return;
  }
  controls_.SetEntryReadOnly(true);
  controls_.SetClearEnabled(false);
  controls_.SetCallButtonCaption(kCaptionCalling);
  Dial();
}

void CallControl::Dial() {
  dial_string_ = BuildDialString(settings_.RegistryNumber, settings_.FaxNumber,
                                 settings_.PauseUnits, keypad_.RegCode());
  port_.Open(PortDevicePath(settings_.PortName, ini_path_));
  port_.Write(CommandLine(dial_string_));
  if (settings_.AutoHangUpOn) controls_.StartTimer();
}

void CallControl::HangUp() {
  controls_.SetEntryReadOnly(false);
  controls_.FocusEntryAndSelectAll();
  controls_.SetClearEnabled(true);
  controls_.SetCallButtonCaption(kCaptionIdle);
  controls_.StopTimer();
  tick_count_ = 0;
  controls_.SetProgressPosition(kProgressMin);
  ReleasePort(PortHolder::kCall);
  // Releasing the port is what ends the call; nothing is sent to the modem.
  port_.Close();
}

void CallControl::Tick() {
  ++tick_count_;
  controls_.SetProgressPosition(SteppedProgress(controls_.ProgressPosition()));
  if (tick_count_ == settings_.AutoHangUpSeconds) HangUp();
}

}  // namespace pelmora
