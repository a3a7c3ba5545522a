/*
 * Runs one fax reception on a worker thread and brings what happens there to the window's thread.
 * Start checks and opens the port and launches the worker; Report turns the receiver's callbacks
 * into events, Post queues them and raises the signal, and ReadOutput passes them to Handle, which
 * calls the view. events_ is shared under mutex_ and stop_ is atomic, while pages_, running_ and
 * answered_ are touched on the window's side alone, so the worker must go through Post.
 */
#include "fax/fax_receiver.h"

#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "fax/fax_folder.h"
#include "fax/fax_pages.h"
#include "fax/fax_port.h"
#include "fax/modem_channel.h"
#include "platform/errors.h"
#include "platform/serial_port.h"

namespace pelmora {
namespace {

// A fax modem's data at 14,400 bit/s and its DLE framing need more than the 9600 bit/s a port
// often starts at; 38,400 is what fax modems of every age take.
constexpr long kFaxPortSpeed = 38400;

std::string_view CodingName(int coding) {
  switch (coding) {
    case 1:
      return "MH";
    case 2:
      return "MR";
    case 3:
      return "MMR";
    default:
      return "";
  }
}

}  // namespace

std::string ReceivingPageText(int page) {
  return "Tar emot sida " + std::to_string(page) + "\x85";
}

std::string ReceivingPageText(const FaxProgress& progress) {
  std::string text = ReceivingPageText(progress.page);
  // Without a bit rate the terms are left out whole. Page 2 at 9600 with coding 2, ECM and no fine
  // resolution gives "Tar emot sida 2… (9600 bit/s, MR, ECM, normal upplösning)".
  if (progress.terms.bit_rate <= 0) return text;
  text += " (" + std::to_string(progress.terms.bit_rate) + " bit/s";
  if (!CodingName(progress.terms.coding).empty()) {
    text += ", " + std::string(CodingName(progress.terms.coding));
  }
  if (progress.terms.ecm) text += ", ECM";
  text += progress.terms.fine ? ", fin uppl\xF6sning)" : ", normal uppl\xF6sning)";
  return text;
}

std::string DoneText(int pages) {
  return "Klart: " + PagesText(pages);
}

// The receiving thread's report, turned into events for the window's thread.
class FaxReceiver::Report : public ReceptionReport {
 public:
  Report(FaxReceiver& receiver, std::string folder, std::string registration)
      : receiver_(receiver), folder_(std::move(folder)), registration_(std::move(registration)) {}

  // Shown as the reception starts.
  void WaitingForCall() override {}
  void Answering() override {
    receiver_.Post({Event::Kind::kAnswered, std::string(kAnswering), {}});
  }
  std::string FileForCall() override {
    // The stem is fixed once for the call, so its pages share one time in their names and the
    // worker can find the gathering file to remove afterwards.
    stem_ = PageFileStem(folder_, registration_, std::time(nullptr));
    return IncomingFileName(stem_);
  }
  void Receiving(const FaxProgress& progress) override {
    receiver_.Post({Event::Kind::kProgress, ReceivingPageText(progress), progress});
  }
  void PageReceived(int page) override {
    const std::string path = PageFileName(stem_, page);
    // The event is posted after the copy is written, so the path the view gets can be opened at
    // once.
    if (CopyPage(IncomingFileName(stem_), page, path)) {
      receiver_.Post({Event::Kind::kPage, path, {}});
    }
  }
  const std::string& Stem() const { return stem_; }

 private:
  FaxReceiver& receiver_;
  std::string folder_;
  std::string registration_;
  std::string stem_;
};

FaxReceiver::~FaxReceiver() {
  Stop();
}

void FaxReceiver::Start(const std::string& port_name, const std::string& device,
                        const std::string& folder, const std::string& local_id,
                        std::string_view registration, UniqueFd line) {
  // An earlier worker must be joined before the state below is reset, and assigning to a
  // std::thread that is still joinable would end the program.
  Stop();
  CheckFaxPort(port_name, device);
  MakeFaxFolder(folder);
  auto port = std::make_unique<PortFile>();
  port->Open(device, std::move(line));
  port->SetForBinaryData(kFaxPortSpeed);
  answered_ = false;
  pages_.clear();
  events_.clear();
  signal_.Clear();
  stop_ = false;
  running_ = true;
  view_.ShowState(kWaitingForCall);
  worker_ = std::thread([this, port = std::move(port), folder, local_id,
                         registration = std::string(registration)]() mutable {
    Report report(*this, folder, registration);
    PortChannel channel(*port);
    Class1Outcome outcome;
    {
      // The receiver works through the channel on the port, so this block ends it before the port
      // is closed.
      Class1Receiver receiver(channel, report, stop_);
      outcome = receiver.Run(local_id);
    }
    try {
      port->Close();
    } catch (const std::exception&) {
      // The line is let go in any case.
    }
    port.reset();
    if (!report.Stem().empty()) {
      std::error_code error;
      std::filesystem::remove(IncomingFileName(report.Stem()), error);
    }
    // Posted last, when the port is closed and the gathering file removed, so the join in Handle
    // has next to nothing to wait for.
    Post({Event::Kind::kEnd, outcome.failure, {}});
  });
}

void FaxReceiver::Post(Event event) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
  }
  signal_.Raise();
}

void FaxReceiver::ReadOutput() {
  if (!running_) return;
  // Cleared before the queue is taken: an event posted in between raises the signal again, whereas
  // clearing afterwards could leave an event queued with no signal.
  signal_.Clear();
  std::deque<Event> events;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events.swap(events_);
  }
  std::exception_ptr failure;
  for (const Event& event : events) {
    try {
      Handle(event);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void FaxReceiver::Handle(const Event& event) {
  switch (event.kind) {
    case Event::Kind::kState:
      view_.ShowState(event.text);
      break;
    case Event::Kind::kAnswered:
      answered_ = true;
      view_.ShowState(event.text);
      break;
    case Event::Kind::kProgress:
      answered_ = true;
      view_.ShowState(event.text);
      view_.ShowProgress(event.progress);
      break;
    case Event::Kind::kPage:
      pages_.push_back(event.text);
      view_.ShowPage(event.text);
      break;
    case Event::Kind::kEnd: {
      // The thread is joined and running_ cleared before the view is called, so a view that raises
      // cannot leave the reception looking alive.
      if (worker_.joinable()) worker_.join();
      running_ = false;
      const int pages = static_cast<int>(pages_.size());
      if (event.text.empty()) {
        view_.ShowState(DoneText(pages));
      } else {
        view_.ShowState(event.text);
        view_.ShowFailure(event.text);
      }
      break;
    }
  }
}

void FaxReceiver::Stop() {
  if (!worker_.joinable()) {
    running_ = false;
    return;
  }
  stop_ = true;
  worker_.join();
  running_ = false;
  // The pages that came stay; what the window has not taken in is not shown.
  std::lock_guard<std::mutex> lock(mutex_);
  // If three pages were posted and two of them handled, the third is added here, so Pages() lists
  // all three.
  for (const Event& event : events_) {
    if (event.kind == Event::Kind::kPage) pages_.push_back(event.text);
  }
  events_.clear();
}

}  // namespace pelmora
