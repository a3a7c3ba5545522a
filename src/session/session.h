#pragma once
// One run of the program, without its windows: the settings file and the settings loaded from it,
// the keypad, the modem line, the call and the fax reception. The windows are given the session
// and show it; none of them holds what another shows.
//
// The call and the reception report to views that are windows, made after the session: each
// window attaches its part when it is made and detaches it when it goes, which ends a call under
// way or a reception and frees the line. The session must outlive its windows.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "call/call_control.h"
#include "call/keypad.h"
#include "fax/fax_receiver.h"
#include "line/modem_line.h"
#include "platform/message_box.h"
#include "session/lookup_log.h"
#include "settings/settings.h"

namespace pelmora {

class FirmDesk;
class FirmCallView;

// Windows-1252 texts of the wait for the registry's answer after a call.
inline constexpr std::string_view kWaitingForAnswer = "V\xE4ntar p\xE5 faxsvar\x85";
std::string NoAnswerText(int minutes);                   // "Inget fax kom inom 5 minuter."
std::string AnswerTitle(std::string_view registration);  // "Faxsvar för ABC123"
// "Faxsvar för ABC123: 1 sida", "Faxsvar för ABC123: 2 sidor"
std::string AnswerArrivedText(std::string_view registration, int pages);

// The window that shows the wait for the registry's answer after a call (the main window). The
// session calls it while a call ends, or while it ticks.
class FaxAnswerView {
 public:
  virtual ~FaxAnswerView() = default;
  // The wait's state: kWaitingForAnswer, what ended it, or empty.
  virtual void ShowAnswerStatus(std::string_view text) = 0;
  // The line is the reception's: have a reception attached, start it (Session::StartReception)
  // and watch it, and call Session::AnswerWaitTick now and then until StopWatchingAnswer().
  virtual void StartWatchingAnswer() = 0;
  // The wait is over; the reception is stopped right after, or has ended.
  virtual void StopWatchingAnswer() = 0;
};

class Session : private CallFollowUp, private CallCheck, private CallRecord {
 public:
  // `ini_path` is the settings file; lock files for the modem line go in `lock_folder`. Nothing is
  // read yet: LoadSettings() does that.
  explicit Session(std::string ini_path, std::string lock_folder = std::string(kLockFolder));
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::string& IniPath() const { return ini_path_; }
  const CallSettings& Settings() const { return settings_; }
  // Reads the settings file into the settings the call and the reception use. Raises what the
  // file's values raise (see pelmora::LoadSettings), the fields before the bad one taken up.
  void LoadSettings();

  Keypad& Keys() { return keypad_; }
  ModemLine& Line() { return line_; }

  // The call, shown through `controls` and `boxes` until DetachCall(). One window shows the call:
  // attaching another ends the call of the one before.
  CallControl& AttachCall(CallControls& controls, MessageBoxes& boxes);
  // When `controls` show the call: ends a call under way without a word, lets the port and the line
  // go, and the call is no longer shown.
  void DetachCall(const CallControls& controls);
  // The attached call. Only while one is attached.
  CallControl& Call() { return *call_; }
  // The registration number of the last call dialled, empty before the first.
  std::string LastRegistration() const;

  // The history of lookups, in HistoryFile() (shared on the server [History] Server names, if any,
  // as the session was made): the calls are written into it as they are made; the
  // window that shows the pages hands them to it. Its messages go to the boxes of the attached
  // call.
  LookupLog& Lookups() { return lookups_; }
  HistoryStore& History() { return lookups_.Store(); }
  // The newest lookup of `registration` (Windows-1252, as typed); none when the history holds
  // none. Ring Upp for a number whose answer is newer than [History] AskBeforeCallingAgainDays
  // asks, through the attached call's boxes, before it calls again.
  std::optional<HistoryLookup> KnownAnswer(std::string_view registration) {
    return History().LastLookup(registration);
  }

  // The reception, shown through `view` until DetachReception(). As with the call, attaching
  // another view stops the reception of the one before.
  void AttachReception(FaxReceiverView& view);
  // When `view` shows the reception: stops a reception under way, frees the line, and the
  // reception is no longer shown.
  void DetachReception(const FaxReceiverView& view);
  bool Receiving() const { return reception_ && reception_->Running(); }
  // The attached reception. Only while one is attached.
  FaxReceiver& Reception() { return *reception_; }

  // Takes the line for the reception: empty when it now has it, otherwise the refusal to show
  // (Windows-1252).
  std::string ReserveLineForReception();
  // Starts waiting for a call on the line ReserveLineForReception() took; pages go to the user's
  // fax folder. The line's flock() is held through the wait (taken again after a call's port had
  // it). Raises InOutError "File not found" when the port names no device, Error with the refusal
  // when another program got onto the line after a call, or what opening the port raises; the line
  // is free again then.
  void StartReception();
  // Stops the reception at once, if one is under way, and frees the line.
  void StopReception();

  // The registry's answer. With [Fax] ReceiveAfterCall on, a call that got through hands its line
  // straight to the reception, which waits for the answer through `view` until the answer has come,
  // the wait's limit has passed, or another call takes the line back. Detaching ends a wait.
  void AttachAnswerView(FaxAnswerView& view);
  void DetachAnswerView(const FaxAnswerView& view);
  // How long to wait instead of [Fax] WaitMinutes; none to use the setting.
  void SetAnswerWaitLimit(std::optional<std::chrono::seconds> limit) { wait_limit_ = limit; }
  // Whether the reception is the answer's, and nothing has been answered yet.
  bool WaitingForAnswer() const;
  // The number whose answer the reception takes (Windows-1252); empty for a reception of any fax.
  const std::string& AnswerRegistration() const { return answer_registration_; }
  // Ends a wait that nothing has answered once its limit has passed at `now`.
  void AnswerWaitTick(std::chrono::steady_clock::time_point now);

  // The firm's queue of calls on the server [History] Server names ([Calls] in the settings):
  // with Modem=firm (or ServeFirm=1) Ring Upp asks the firm's serving desks for the call instead of
  // dialling; with ServeFirm=1 this desk makes the queue's calls, one at a time, on the attached
  // call. None without a server, or where the queue cannot be had.
  FirmDesk* Firm() { return firm_.get(); }
  // Shows the firm's calls through `view` until DetachFirmView().
  void AttachFirmView(FirmCallView& view);
  void DetachFirmView(const FirmCallView& view);
  // What the queue told, or the safety net's time: the states shown, and at a serving desk with
  // no call of its own under way, the next call made.
  void FirmWake();
  // Whether a request of this desk waits in the queue; Lägg På takes it back.
  bool FirmWaiting() const;
  void WithdrawFirmRequests();

 private:
  // CallCheck
  bool MayCall(std::string_view registration) override;
  // CallFollowUp
  void BeforeCall() override;
  void CallEnded(LineLease lease, const std::string& registration) override;
  // CallRecord: the lookup log's, and the queue's for a call made for the firm.
  void CallDialled(std::string_view registration, std::string_view code) override;
  void CallEnded(std::string_view outcome) override;
  // Hands Ring Upp's call to the firm's queue; whether it did (or said why it could not).
  bool AskFirm(std::string_view registration, bool asked_again, std::int32_t limit);
  // Ends the answer's reception, if one is under way, and shows `text`.
  void EndAnswerWait(std::string_view text);

  std::string ini_path_;
  CallSettings settings_;
  Keypad keypad_;
  ModemLine line_;  // before the parts that lease it, so that it outlives their leases
  LookupLog lookups_{HistoryFile()};  // before the call that writes into it
  void EndCall();
  void EndReception();

  std::optional<CallControl> call_;
  const CallControls* call_controls_ = nullptr;
  MessageBoxes* call_boxes_ = nullptr;
  std::string last_registration_;  // of a call that was detached
  LineLease reception_lease_;
  std::optional<FaxReceiver> reception_;  // after its lease: the receiver stops before the line is free
  const FaxReceiverView* reception_view_ = nullptr;

  FaxAnswerView* answer_view_ = nullptr;
  bool answer_reception_ = false;  // the reception under way is the answer's
  std::string answer_registration_;
  int wait_minutes_ = 0;
  std::chrono::steady_clock::time_point answer_deadline_;
  std::optional<std::chrono::seconds> wait_limit_;

  std::unique_ptr<FirmDesk> firm_;  // after the log it reads the answers from
  FirmCallView* firm_view_ = nullptr;
  bool starting_firm_call_ = false;
};

}  // namespace pelmora
