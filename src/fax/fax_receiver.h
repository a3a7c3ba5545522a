#pragma once
// Receiving a fax through the modem: efax does the fax protocol as a child process; this follows
// its session log, names the page files and tells the window what happens in plain words.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "fax/efax.h"
#include "fax/fax_pages.h"
#include "platform/child_process.h"
#include "platform/folder_watch.h"

namespace pelmora {

// What the receiver shows. Texts are Windows-1252.
class FaxReceiverView {
 public:
  virtual ~FaxReceiverView() = default;
  virtual void ShowState(std::string_view text) = 0;
  // A page has arrived whole and is in its file.
  virtual void ShowPage(const std::string& path) = 0;
  // Reception ended without success; received pages stay where ShowPage said.
  virtual void ShowFailure(std::string_view message) = 0;
};

// Windows-1252 texts of the receiver's states.
inline constexpr std::string_view kWaitingForCall = "V\xE4ntar p\xE5 samtal\x85";
inline constexpr std::string_view kAnswering = "Svarar\x85";
std::string ReceivingPageText(int page);  // "Tar emot sida 1…"
std::string DoneText(int pages);          // "Klart: 1 sida", "Klart: 2 sidor"
std::string PagesText(int pages);         // "1 sida", "2 sidor"

// Why this build cannot receive faxes, or empty where it can (Windows-1252).
std::string_view FaxReceptionUnavailable();

class FaxReceiver {
 public:
  explicit FaxReceiver(FaxReceiverView& view) : view_(view) {}
  ~FaxReceiver();
  FaxReceiver(const FaxReceiver&) = delete;
  FaxReceiver& operator=(const FaxReceiver&) = delete;

  // Starts waiting for a call on `device`, where the port `port_name` ("COM1:") leads; pages go to
  // `folder` (made when missing), named by the date and time of the call. `local_id` is the number
  // the caller's machine is told, or empty. The pages of the answer to a call of ours are named by
  // its `registration` as well (see EfaxPagePattern). Raises Error, with what to do, when the
  // device is no serial port this user can have (efax is then not started and nothing is written to
  // it), when efax cannot be started, and with FaxReceptionUnavailable() where efax cannot be had.
  void Start(const std::string& port_name, const std::string& device, const std::string& folder,
             const std::string& local_id, std::string_view registration = {});

  bool Running() const { return efax_.Running(); }
  // Whether a call has been answered since Start(): a fax is coming in, or came.
  bool Answered() const { return answered_; }

  // The descriptor to watch for efax's output; -1 when not running.
  int OutputFd() const { return efax_.OutputFd(); }

  // Takes in what efax has written; call when OutputFd() is readable. Ends the reception when
  // efax has ended. A view that raises does not stop it: the rest is taken in and the reception
  // ended as it would have been, then the first such error is raised again.
  void ReadOutput();

  // efax holds its log back while a page comes in, so the page files growing in the folder tell
  // when one starts. The descriptor to watch for that, -1 when there is none; call
  // ReadPageFiles() when it is readable.
  int PageFilesFd() const { return watch_.Fd(); }
  void ReadPageFiles();

  // Stops at once: efax is ended (killed if it does not go within a moment) and the port is free
  // when this returns. Shows nothing.
  void Stop();

  const std::vector<std::string>& Pages() const { return pages_; }

 private:
  void TakeLine(std::string_view line);
  void Handle(const EfaxReport& report);
  void Receiving(int page);
  void Finish(int exit_code);

  FaxReceiverView& view_;
  ChildProcess efax_;
  FolderWatch watch_;
  int receiving_ = 0;  // the page last said to be coming in
  std::string port_name_;
  std::string device_;
  std::string folder_;
  std::string codeset_;  // what efax writes in: the user's locale's
  std::string output_;
  bool answered_ = false;
  std::string first_error_;            // efax's first complaint: later ones follow from it
  std::vector<std::string> received_;  // files efax said it filled, not yet complete
  std::vector<std::string> pages_;     // complete pages, in order
};

}  // namespace pelmora
