#pragma once
// Receiving a fax through the modem: Pelmora's own Class 1 receiver (class1_receiver.h) runs on a
// thread of its own with the port, so that T.30's timing never waits on a window; what it does
// reaches the window's thread as events, taken in by ReadOutput() and shown through the view.

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fax/class1_receiver.h"
#include "fax/t30_words.h"
#include "platform/done_signal.h"
#include "platform/unique_fd.h"

namespace pelmora {

// What the receiver shows. Texts are Windows-1252.
class FaxReceiverView {
 public:
  virtual ~FaxReceiverView() = default;
  virtual void ShowState(std::string_view text) = 0;
  // How far the page coming in has come, and at what terms.
  virtual void ShowProgress(const FaxProgress& /*progress*/) {}
  // A page has arrived whole and is in its file.
  virtual void ShowPage(const std::string& path) = 0;
  // Reception ended without success; received pages stay where ShowPage said.
  virtual void ShowFailure(std::string_view message) = 0;
};

// Windows-1252 texts of the receiver's states.
inline constexpr std::string_view kWaitingForCall = "V\xE4ntar p\xE5 samtal\x85";
inline constexpr std::string_view kAnswering = "Svarar\x85";
std::string ReceivingPageText(int page);  // "Tar emot sida 1…"
// "Tar emot sida 1… (9600 bit/s, ECM, fin upplösning)"
std::string ReceivingPageText(const FaxProgress& progress);
std::string DoneText(int pages);  // "Klart: 1 sida", "Klart: 2 sidor"

class FaxReceiver {
 public:
  explicit FaxReceiver(FaxReceiverView& view) : view_(view) {}
  ~FaxReceiver();
  FaxReceiver(const FaxReceiver&) = delete;
  FaxReceiver& operator=(const FaxReceiver&) = delete;

  // Starts waiting for a call on `device`, where the port `port_name` ("COM1:") leads; pages go to
  // `folder` (made when missing), named by the date and time of the call, and by `registration`
  // when the reception is the answer to a call of ours. `local_id` is the number the caller's
  // machine is told, or empty. `line` is the line's lease's descriptor (LineLease::LendHold), on
  // which the port is opened so the line is never free; empty to open the device. Raises Error,
  // with what to do, when the device is no serial port this user can have (nothing is written to
  // it then), and InOutError when the port cannot be opened.
  void Start(const std::string& port_name, const std::string& device, const std::string& folder,
             const std::string& local_id, std::string_view registration = {}, UniqueFd line = {});

  // From Start() until the end has been taken in by ReadOutput(), or Stop().
  bool Running() const { return running_; }
  // Whether a call has been answered since Start(): a fax is coming in, or came.
  bool Answered() const { return answered_; }

  // Readable when the reception has something to show; -1 where there is no such descriptor
  // (Windows), where the window calls ReadOutput() now and then instead.
  int OutputFd() const { return signal_.Fd(); }

  // Shows what happened since the last call, on the caller's thread; ends the reception when the
  // call is over. A view that raises does not stop it: the rest is shown, then the first such
  // error is raised again.
  void ReadOutput();

  // Stops at once: the modem is hung up and the port is free when this returns. Shows nothing.
  void Stop();

  const std::vector<std::string>& Pages() const { return pages_; }

 private:
  struct Event {
    enum class Kind { kState, kAnswered, kProgress, kPage, kEnd } kind = Kind::kState;
    std::string text;
    FaxProgress progress;
  };
  class Report;

  void Post(Event event);
  void Work(std::string device, UniqueFd line, std::string local_id);
  void Handle(const Event& event);

  FaxReceiverView& view_;
  DoneSignal signal_;
  std::thread worker_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::deque<Event> events_;  // under mutex_
  bool running_ = false;
  bool answered_ = false;
  std::string stem_;
  std::vector<std::string> pages_;
};

}  // namespace pelmora
