#include "session/session.h"

#include <utility>

#include "fax/fax_folder.h"
#include "platform/errors.h"
#include "session/known_answer.h"
#include "settings/fax_settings.h"
#include "settings/history_settings.h"
#include "settings/port_map.h"

namespace pelmora {
namespace {

constexpr int kFileNotFound = 2;
// A call under way when its window went, as the program closed.
constexpr std::string_view kOutcomeAbandoned = "Avbrutet n\xE4r programmet st\xE4ngdes";

}  // namespace

std::string NoAnswerText(int minutes) {
  return "Inget fax kom inom " + std::to_string(minutes) + (minutes == 1 ? " minut." : " minuter.");
}

std::string AnswerTitle(std::string_view registration) {
  return "Faxsvar f\xF6r " + std::string(registration);
}

std::string AnswerArrivedText(std::string_view registration, int pages) {
  return AnswerTitle(registration) + ": " + PagesText(pages);
}

Session::Session(std::string ini_path, std::string lock_folder)
    : ini_path_(std::move(ini_path)), line_(std::move(lock_folder)) {
  keypad_.BuildTable();
  lookups_.ShareOn(ReadHistoryServer(ini_path_));
}

Session::~Session() {
  answer_view_ = nullptr;
  EndCall();
  EndReception();
}

void Session::LoadSettings() {
  pelmora::LoadSettings(ini_path_, settings_);
}

CallControl& Session::AttachCall(CallControls& controls, MessageBoxes& boxes) {
  EndCall();
  call_controls_ = &controls;
  call_boxes_ = &boxes;
  lookups_.TellThrough(&boxes);
  CallControl& call = call_.emplace(controls, boxes, settings_, keypad_, ini_path_, line_);
  call.SetFollowUp(this);
  call.SetCheck(this);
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
  call_boxes_ = nullptr;
}

std::string Session::LastRegistration() const {
  if (call_ && !call_->LastRegistration().empty()) return call_->LastRegistration();
  return last_registration_;
}

void Session::AttachReception(FaxReceiverView& view) {
  // The first view may come while the line waits for it, handed over by a call that has ended.
  if (reception_) EndReception();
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
  answer_registration_.clear();
  return "";
}

void Session::StartReception() {
  try {
    if (reception_lease_.Device().empty()) throw InOutError(kFileNotFound);
    // The port is opened on the lease's own descriptor, which holds the line's flock(), so that
    // the line is never free of it. After a call the port took the flock() with it as it hung up,
    // and it is taken again here, after the line has rested with DTR low long enough for the
    // modem to see the hang-up.
    if (std::string refusal = reception_lease_.Hold(); !refusal.empty()) throw Error(refusal);
    reception_->Start(settings_.PortName, reception_lease_.Device(), FaxFolder(),
                      settings_.FaxNumber, answer_registration_, reception_lease_.LendHold());
    lookups_.ReceptionStarted();
  } catch (...) {
    reception_lease_.Release();
    throw;
  }
}

void Session::StopReception() {
  const int pages = reception_ ? static_cast<int>(reception_->Pages().size()) : 0;
  if (reception_) reception_->Stop();
  reception_lease_.Release();
  if (!std::exchange(answer_reception_, false) || !answer_view_) return;
  answer_view_->StopWatchingAnswer();
  answer_view_->ShowAnswerStatus(pages > 0 ? AnswerArrivedText(answer_registration_, pages) : "");
}

void Session::AttachAnswerView(FaxAnswerView& view) {
  EndAnswerWait("");
  answer_view_ = &view;
}

void Session::DetachAnswerView(const FaxAnswerView& view) {
  if (answer_view_ != &view) return;
  if (std::exchange(answer_reception_, false)) {
    answer_view_->StopWatchingAnswer();
    StopReception();
  }
  answer_view_ = nullptr;
}

bool Session::WaitingForAnswer() const {
  return answer_reception_ && !(reception_ && reception_->Answered());
}

void Session::AnswerWaitTick(std::chrono::steady_clock::time_point now) {
  if (WaitingForAnswer() && now >= answer_deadline_) EndAnswerWait(NoAnswerText(wait_minutes_));
}

bool Session::MayCall(std::string_view registration) {
  if (call_boxes_ == nullptr) return true;
  const std::int32_t limit = ReadAskBeforeCallingAgainDays(ini_path_);
  const std::int32_t away_limit = History().Shared() ? ReadAskWhenNotReachedMinutes(ini_path_) : 0;
  if (limit == 0 && away_limit == 0) return true;
  // Asks the server, when it may be asked: its answer is the newest known, and makes it reached.
  const std::optional<HistoryLookup> last = KnownAnswer(registration);
  const std::int64_t now = lookups_.Now();
  std::string question;
  if (last && AskBeforeCallingAgain(*last, now, limit)) {
    question = CallAgainQuestion(registration, *last, now);
  } else if (AskWhileNotReached(History().LastReached(), now, away_limit)) {
    // A colleague's lookup since the server was last reached is unknown here: not a paid call
    // made blind.
    question = NotReachedQuestion(registration, History().LastReached(), now);
  } else {
    return true;
  }
  return call_boxes_->Show("Pelmora", question, MessageIcon::Question, MessageButtons::YesNo) ==
         MessageAnswer::Ok;
}

void Session::BeforeCall() {
  // Only a wait that nothing has answered gives the line back; a fax coming in keeps it.
  if (WaitingForAnswer()) EndAnswerWait("");
}

void Session::CallEnded(LineLease lease, const std::string& registration) {
  if (!answer_view_) return;
  const FaxAnswerSettings answer = ReadFaxAnswerSettings(ini_path_);
  if (!answer.ReceiveAfterCall) return;
  // Straight on, so that no other program takes the line before the registry calls back.
  lease.PassTo(LineHolder::kFaxReceiver);
  reception_lease_ = std::move(lease);
  answer_registration_ = registration;
  wait_minutes_ = answer.WaitMinutes;
  answer_deadline_ = std::chrono::steady_clock::now() +
                     wait_limit_.value_or(std::chrono::minutes(answer.WaitMinutes));
  answer_reception_ = true;
  answer_view_->ShowAnswerStatus(kWaitingForAnswer);
  try {
    answer_view_->StartWatchingAnswer();
  } catch (...) {
    EndAnswerWait("");
    throw;
  }
}

void Session::EndAnswerWait(std::string_view text) {
  if (!std::exchange(answer_reception_, false)) return;
  if (answer_view_) answer_view_->StopWatchingAnswer();
  StopReception();
  if (answer_view_) answer_view_->ShowAnswerStatus(text);
}

}  // namespace pelmora
