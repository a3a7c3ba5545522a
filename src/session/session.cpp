#include "session/session.h"

#include <utility>

#include "fax/fax_folder.h"
#include "platform/errors.h"
#include "settings/port_map.h"

namespace pelmora {
namespace {

constexpr int kFileNotFound = 2;
// A call under way when its window went, as the program closed.
constexpr std::string_view kOutcomeAbandoned = "Avbrutet n\xE4r programmet st\xE4ngdes";

}  // namespace

Session::Session(std::string ini_path, std::string lock_folder)
    : ini_path_(std::move(ini_path)), line_(std::move(lock_folder)) {
  keypad_.BuildTable();
}

Session::~Session() {
  EndCall();
  EndReception();
}

void Session::LoadSettings() {
  pelmora::LoadSettings(ini_path_, settings_);
}

CallControl& Session::AttachCall(CallControls& controls, MessageBoxes& boxes) {
  EndCall();
  call_controls_ = &controls;
  lookups_.TellThrough(&boxes);
  CallControl& call = call_.emplace(controls, boxes, settings_, keypad_, ini_path_, line_);
  call.SetRecord(&lookups_);
  return call;
}

void Session::DetachCall(const CallControls& controls) {
  if (call_controls_ == &controls) EndCall();
}

void Session::EndCall() {
  if (!call_) return;
  if (!call_->LastRegistration().empty()) last_registration_ = call_->LastRegistration();
  // The window goes with the call: no box comes up now.
  lookups_.TellThrough(nullptr);
  if (call_->Calling()) lookups_.CallAbandoned(kOutcomeAbandoned);
  call_.reset();
  call_controls_ = nullptr;
}

std::string Session::LastRegistration() const {
  if (call_ && !call_->LastRegistration().empty()) return call_->LastRegistration();
  return last_registration_;
}

void Session::AttachReception(FaxReceiverView& view) {
  EndReception();
  reception_view_ = &view;
  reception_.emplace(view);
}

void Session::DetachReception(const FaxReceiverView& view) {
  if (reception_view_ == &view) EndReception();
}

void Session::EndReception() {
  StopReception();
  reception_.reset();
  reception_view_ = nullptr;
}

std::string Session::ReserveLineForReception() {
  LineTaking taking =
      line_.Take(LineHolder::kFaxReceiver, PortDevicePath(settings_.PortName, ini_path_));
  if (!taking.lease.Held()) return taking.refusal;
  reception_lease_ = std::move(taking.lease);
  return "";
}

void Session::StartReception() {
  try {
    // efax runs under the reception's lease and is given no lock file of its own: it would find
    // ours, held by its living parent, and wait for it to go. Our lock stays until efax has ended.
    if (reception_lease_.Device().empty()) throw InOutError(kFileNotFound);
    reception_->Start(settings_.PortName, reception_lease_.Device(), FaxFolder(),
                      settings_.FaxNumber);
    lookups_.ReceptionStarted();
  } catch (...) {
    reception_lease_.Release();
    throw;
  }
}

void Session::StopReception() {
  if (reception_) reception_->Stop();
  reception_lease_.Release();
}

}  // namespace pelmora
