#include "fax/fax_receiver.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "fax/fax_folder.h"
#include "fax/fax_port.h"
#include "platform/errors.h"
#include "platform/locale_text.h"

namespace pelmora {
namespace {

// efax gets a moment to hang up the modem itself before it is killed.
constexpr std::chrono::milliseconds kStopGrace{300};
// efax makes the next page's file before it knows whether one comes, and writes a few bytes of
// header to it even when none does; page data comes in blocks far larger.
constexpr std::uintmax_t kPageDataSeen = 1024;

}  // namespace

std::string PagesText(int pages) {
  return std::to_string(pages) + (pages == 1 ? " sida" : " sidor");
}

std::string ReceivingPageText(int page) {
  return "Tar emot sida " + std::to_string(page) + "\x85";
}

std::string DoneText(int pages) {
  return "Klart: " + PagesText(pages);
}

std::string_view FaxReceptionUnavailable() {
  if (kStartsPrograms) return {};
  return "Faxmottagning finns inte i Windows-versionen: den kr\xE4ver efax, som bara finns f\xF6r "
         "Linux.";
}

FaxReceiver::~FaxReceiver() {
  Stop();
}

void FaxReceiver::Start(const std::string& port_name, const std::string& device,
                        const std::string& folder, const std::string& local_id,
                        std::string_view registration) {
  Stop();
  if (!FaxReceptionUnavailable().empty()) throw Error(std::string(FaxReceptionUnavailable()));
  CheckFaxPort(port_name, device);
  MakeFaxFolder(folder);
  output_.clear();
  answered_ = false;
  receiving_ = 0;
  first_error_.clear();
  received_.clear();
  pages_.clear();
  port_name_ = port_name;
  device_ = device;
  folder_ = folder;
  codeset_ = EnvironmentCodeset();
  // Watched before efax starts, so that no page file is written unseen.
  watch_.Watch(folder);
  try {
    efax_.Start(EfaxArguments(device, EfaxPagePattern(folder, registration), local_id));
  } catch (...) {
    watch_.Stop();
    throw;
  }
  view_.ShowState(kWaitingForCall);
}

void FaxReceiver::ReadOutput() {
  if (!Running()) return;
  // The view may raise (a page it cannot show); the reception still takes in every line and ends
  // when efax has, or it would be left running with efax's output closed.
  std::exception_ptr failure;
  const auto guarded = [&failure](auto&& step) {
    try {
      step();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  };
  const bool open = efax_.ReadOutput(output_);
  std::size_t end;
  while ((end = output_.find('\n')) != std::string::npos) {
    const std::string line = output_.substr(0, end);
    output_.erase(0, end + 1);
    guarded([&] { TakeLine(line); });
  }
  if (!open) {
    const std::string rest = std::exchange(output_, "");
    if (!rest.empty()) guarded([&] { TakeLine(rest); });
    const int exit_code = efax_.Wait();
    guarded([&] { Finish(exit_code); });
  }
  if (failure) std::rethrow_exception(failure);
}

void FaxReceiver::TakeLine(std::string_view line) {
  Handle(ParseEfaxLine(LocaleTextToCp1252(line, codeset_)));
}

void FaxReceiver::Handle(const EfaxReport& report) {
  using Kind = EfaxReport::Kind;
  switch (report.kind) {
    case Kind::kAnswered:
      // The page files may have told of a page first; the state does not go back.
      if (receiving_ == 0) view_.ShowState(kAnswering);
      answered_ = true;
      break;
    case Kind::kPageStarts:
      // A page whose lines are in but whose file is not yet written counts as received.
      Receiving(static_cast<int>(pages_.size() + received_.size()) + 1);
      break;
    case Kind::kPageReceived:
      received_.push_back(report.path);
      break;
    case Kind::kPageWritten: {
      const auto it = std::find(received_.begin(), received_.end(), report.path);
      if (it == received_.end()) break;  // an empty or broken page, removed next
      received_.erase(it);
      // efax has closed the file; the page gets a name a file manager knows.
      const std::string page = RenameWholePage(report.path);
      pages_.push_back(page);
      view_.ShowPage(page);
      break;
    }
    case Kind::kError:
      if (first_error_.empty()) first_error_ = report.text;
      break;
    case Kind::kPageRemoved:
    case Kind::kOther:
      break;
  }
}

void FaxReceiver::ReadPageFiles() {
  for (const std::string& name : watch_.Written()) {
    const std::optional<int> page = EfaxPageNumber(name);
    if (!Running() || !page) continue;
    std::error_code error;
    const auto size = std::filesystem::file_size(std::filesystem::path(folder_) / name, error);
    if (error || size < kPageDataSeen) continue;
    Receiving(*page);
  }
}

void FaxReceiver::Receiving(int page) {
  answered_ = true;
  // The folder and the log tell of the same pages at different times; the count only goes up.
  if (page <= receiving_) return;
  receiving_ = page;
  view_.ShowState(ReceivingPageText(page));
}

void FaxReceiver::Finish(int exit_code) {
  watch_.Stop();
  RemoveCutOffPages(folder_);
  const int pages = static_cast<int>(pages_.size());
  if (exit_code == static_cast<int>(EfaxExit::kSuccess)) {
    view_.ShowState(DoneText(pages));
    return;
  }
  std::string message;
  if (!answered_) {
    message = EfaxFailureText(port_name_, device_, exit_code, first_error_);
  } else if (pages == 0) {
    message = "Samtalet br\xF6ts innan n\xE5gon sida kom fram.";
  } else {
    message = "Samtalet br\xF6ts. " + PagesText(pages) + " togs emot.";
  }
  view_.ShowState(message);
  view_.ShowFailure(message);
}

void FaxReceiver::Stop() {
  if (!Running()) return;
  efax_.Stop(kStopGrace);
  watch_.Stop();
  RemoveCutOffPages(folder_);
}

}  // namespace pelmora
