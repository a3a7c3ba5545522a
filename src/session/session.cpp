#include "session/session.h"

#include <utility>

#include "fax/fax_folder.h"
#include "platform/errors.h"
#include "session/known_answer.h"
#include "settings/fax_settings.h"
#include "settings/firm_settings.h"
#include "settings/history_settings.h"
#include "settings/port_map.h"
#ifdef PELMORA_SHARED_HISTORY
#include "firm_calls/firm_desk.h"
#include "firm_calls/firm_texts.h"
#include "platform/computer_name.h"
#else
namespace pelmora {
// Where the queue cannot be had there is no desk of it: Firm() is always null.
class FirmDesk {};
}  // namespace pelmora
#endif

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
  const std::string server = ReadHistoryServer(ini_path_);
  lookups_.ShareOn(server);
#ifdef PELMORA_SHARED_HISTORY
  if (!server.empty()) {
    firm_ = std::make_unique<FirmDesk>(CallQueue::Place{server, ComputerName(), 3},
                                       [this]() -> HistoryStore& { return History(); });
    lookups_.SetPageSaved([this] { firm_->PageSaved(); });
  }
#endif
}

Session::~Session() {
  lookups_.SetPageSaved({});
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
  call.SetRecord(this);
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
  if (!std::exchange(answer_reception_, false)) return;
#ifdef PELMORA_SHARED_HISTORY
  if (firm_) {
    firm_->AnswerEnded(pages, std::chrono::steady_clock::now() >= answer_deadline_
                                  ? NoAnswerText(wait_minutes_)
                                  : "V\xE4ntan p\xE5 faxsvaret avbr\xF6ts.");
  }
#endif
  if (!answer_view_) return;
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
  // The queue's call, asked for and checked at the desk that asked.
  if (starting_firm_call_) return true;
  const FirmCallSettings firm = ReadFirmCallSettings(ini_path_);
  const bool to_firm = firm.FirmModem || (firm.ServeFirm && firm_);
  if (to_firm && !firm_) {
    if (call_boxes_) {
      call_boxes_->Show("Pelmora",
                        "Modem=firm kr\xE4ver en gemensam historik p\xE5 en server ([History] "
                        "Server); inget samtal rings.",
                        MessageIcon::Information, MessageButtons::Ok);
    }
    return false;
  }
  const std::int32_t limit = ReadAskBeforeCallingAgainDays(ini_path_);
  bool asked_again = false;
  if (call_boxes_ != nullptr) {
    const std::int32_t away_limit =
        History().Shared() ? ReadAskWhenNotReachedMinutes(ini_path_) : 0;
    std::string question;
    if (limit != 0 || away_limit != 0) {
      // Asks the server, when it may be asked: its answer is the newest known, and makes it
      // reached.
      const std::optional<HistoryLookup> last = KnownAnswer(registration);
      const std::int64_t now = lookups_.Now();
      if (last && AskBeforeCallingAgain(*last, now, limit)) {
        question = CallAgainQuestion(registration, *last, now);
        asked_again = true;
      } else if (AskWhileNotReached(History().LastReached(), now, away_limit)) {
        // A colleague's lookup since the server was last reached is unknown here: not a paid
        // call made blind.
        question = NotReachedQuestion(registration, History().LastReached(), now);
      }
    }
    if (!question.empty() && call_boxes_->Show("Pelmora", question, MessageIcon::Question,
                                               MessageButtons::YesNo) != MessageAnswer::Ok) {
      return false;
    }
  }
  if (!to_firm) return true;
  AskFirm(registration, asked_again, limit);
  // Never on this desk's port from here: a serving desk takes it from the queue, this one too.
  return false;
}

bool Session::AskFirm(std::string_view registration, bool asked_again, std::int32_t limit) {
#ifdef PELMORA_SHARED_HISTORY
  // Asked again after the question: a fresh call, not the answer the user has seen.
  return firm_->Ask(registration, keypad_.RegCode(),
                    ReadFirmCallSettings(ini_path_).FirmWaitMinutes, asked_again ? 0 : limit);
#else
  (void)registration;
  (void)asked_again;
  (void)limit;
  return false;
#endif
}

void Session::AttachFirmView(FirmCallView& view) {
  firm_view_ = &view;
#ifdef PELMORA_SHARED_HISTORY
  if (firm_) firm_->SetView(&view);
#endif
}

void Session::DetachFirmView(const FirmCallView& view) {
  if (firm_view_ != &view) return;
  firm_view_ = nullptr;
#ifdef PELMORA_SHARED_HISTORY
  if (firm_) firm_->SetView(nullptr);
#endif
}

bool Session::FirmWaiting() const {
#ifdef PELMORA_SHARED_HISTORY
  return firm_ && firm_->Waiting();
#else
  return false;
#endif
}

void Session::WithdrawFirmRequests() {
#ifdef PELMORA_SHARED_HISTORY
  if (firm_) firm_->Withdraw();
#endif
}

void Session::FirmWake() {
#ifdef PELMORA_SHARED_HISTORY
  if (!firm_) return;
  firm_->Wake(std::chrono::steady_clock::now());
  // One call at a time: its own user's, a fax coming in, or the wait for one keeps the next off.
  if (!call_ || call_->Calling() || WaitingForAnswer() || Receiving() || firm_->Serving()) return;
  if (!ReadFirmCallSettings(ini_path_).ServeFirm) return;
  const std::optional<TakenCall> taken = firm_->TakeNext(lookups_.Now());
  if (!taken) return;
  // Dialled from this desk's own settings and keypad: the request gave the number alone. The
  // desk's own entry is its code again once the call has its own.
  const std::string own_entry = keypad_.Entry();
  keypad_.Convert(taken->registration);
  starting_firm_call_ = true;
  try {
    call_->ButtonPress();
  } catch (...) {
    starting_firm_call_ = false;
    keypad_.Convert(own_entry);
    // The call's record has ended it in the queue with the box's words.
    throw;
  }
  starting_firm_call_ = false;
  keypad_.Convert(own_entry);
  if (call_->Calling()) {
    firm_->Dialled();
  } else {
    // Refused before the dial (no fax number, the line taken): nothing went to the modem.
    firm_->CallEnded("Datorn som skulle ringa kunde inte ringa.", false);
  }
#endif
}

void Session::CallDialled(std::string_view registration, std::string_view code) {
  lookups_.CallDialled(registration, code);
}

void Session::CallEnded(std::string_view outcome) {
  lookups_.CallEnded(outcome);
#ifdef PELMORA_SHARED_HISTORY
  if (firm_) firm_->CallEnded(outcome, WaitingForAnswer());
#endif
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
