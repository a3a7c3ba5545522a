#include "fax/fax_receiver.h"

#include <algorithm>
#include <filesystem>
#include <regex>
#include <system_error>

#include "fax/fax_folder.h"

namespace pelmora {
namespace {

// efax gets a moment to hang up the modem itself before it is killed.
constexpr std::chrono::milliseconds kStopGrace{300};
constexpr std::chrono::milliseconds kConversionLimit{10000};
constexpr std::uintmax_t kPageDataSeen = 1024;

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The path in "PATH as ..." or "PATH".
std::string PathBefore(std::string_view rest, std::string_view stop) {
  const std::size_t end = rest.find(stop);
  return std::string(end == std::string_view::npos ? rest : rest.substr(0, end));
}

// A strftime pattern that gives `text` as it is.
std::string EscapePercent(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    escaped += c;
    if (c == '%') escaped += '%';
  }
  return escaped;
}

// A page file as efax names it: the call's date and time and a page number,
// "2026-12-16_010203.001".
bool EfaxPageName(const std::string& name) {
  static const std::regex pattern(R"(\d{4}-\d\d-\d\d_\d{6}\.\d{3})");
  return std::regex_match(name, pattern);
}

// Whole pages are renamed as they arrive, so a file still under efax's name is a page that was cut
// off when efax was stopped.
void RemoveCutOffPages(const std::string& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file(error) && EfaxPageName(entry.path().filename().string())) {
      std::filesystem::remove(entry.path(), error);
    }
  }
}

// "/f/2026-12-16_010203.001" becomes "/f/2026-12-16_010203_sida1.tif"; other names stay.
std::string PageFileName(const std::string& efax_path) {
  const std::size_t dot = efax_path.rfind('.');
  if (dot == std::string::npos || efax_path.size() - dot != 4) return efax_path;
  const std::string number = efax_path.substr(dot + 1);
  if (!std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return efax_path;
  }
  return efax_path.substr(0, dot) + "_sida" + std::to_string(std::stoi(number)) + ".tif";
}

std::string PagesText(int pages) {
  return std::to_string(pages) + (pages == 1 ? " sida" : " sidor");
}

std::string FailureText(int exit_code, bool answered, int pages, const std::string& error) {
  if (answered) {
    if (pages == 0) return "Samtalet br\xF6ts innan n\xE5gon sida kom fram.";
    return "Samtalet br\xF6ts. " + PagesText(pages) + " togs emot.";
  }
  switch (exit_code) {
    case 1:
      return "Modemet \xE4r upptaget av ett annat program.";
    case 3:
      return "Modemet svarade inte som ett faxmodem.";
    case 4:
      return "Modemet svarar inte. Kontrollera att det \xE4r p\xE5slaget och anslutet.";
    default:
      if (!error.empty()) return "Faxmottagningen misslyckades. (" + error + ")";
      return "Faxmottagningen misslyckades. (efax slutade med kod " + std::to_string(exit_code) +
             ")";
  }
}

}  // namespace

std::string ReceivingPageText(int page) {
  return "Tar emot sida " + std::to_string(page) + "\x85";
}

std::string DoneText(int pages) {
  return "Klart: " + PagesText(pages);
}

EfaxReport ParseEfaxLine(std::string_view line) {
  EfaxReport report;
  // "efax: 55:43 received -> /x.001": the program's name, a time, then the message.
  if (!StartsWith(line, "efax: ")) return report;
  line.remove_prefix(6);
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return report;
  const std::string_view time = line.substr(0, space);
  if (time.find(':') == std::string_view::npos) return report;
  std::string_view message = line.substr(space + 1);
  while (!message.empty() && (message.back() == '\r' || message.back() == ' ')) {
    message.remove_suffix(1);
  }

  using Kind = EfaxReport::Kind;
  if (message == "fax call answered") {
    report.kind = Kind::kAnswered;
  } else if (StartsWith(message, "sent CFR") || StartsWith(message, "received MPS") ||
             StartsWith(message, "received EOM")) {
    report.kind = Kind::kPageStarts;
  } else if (StartsWith(message, "received -> ")) {
    report.kind = Kind::kPageReceived;
    report.path = std::string(message.substr(12));
  } else if (StartsWith(message, "wrote ")) {
    report.kind = Kind::kPageWritten;
    report.path = PathBefore(message.substr(6), " as ");
  } else if (StartsWith(message, "removed ")) {
    report.kind = Kind::kPageRemoved;
    report.path = std::string(message.substr(8));
  } else if (StartsWith(message, "Error: ")) {
    report.kind = Kind::kError;
    report.text = std::string(message.substr(7));
  }
  return report;
}

std::vector<std::string> EfaxArguments(const std::string& device, const std::string& file_pattern,
                                       const std::string& local_id) {
  std::vector<std::string> argv{"efax", "-d", device};
  if (!local_id.empty()) {
    argv.push_back("-l");
    argv.push_back(local_id);
  }
  // The modem answers by itself on the first ring (S0=1) and efax waits for it (-w), so nothing
  // picks up a line that is not ringing. Errors, warnings, session progress, negotiation and the
  // page files written and removed go to the log this follows.
  const std::vector<std::string> rest{"-jS0=1", "-w", "-r", file_pattern, "-v", "ewinf"};
  argv.insert(argv.end(), rest.begin(), rest.end());
  return argv;
}

FaxReceiver::~FaxReceiver() {
  Stop();
}

void FaxReceiver::Start(const std::string& device, const std::string& folder,
                        const std::string& local_id) {
  Stop();
  MakeFaxFolder(folder);
  output_.clear();
  answered_ = false;
  receiving_ = 0;
  first_error_.clear();
  received_.clear();
  pages_.clear();
  folder_ = folder;
  const std::string pattern = EscapePercent(folder) + "/%Y-%m-%d_%H%M%S";
  efax_.Start(EfaxArguments(device, pattern, local_id));
  watch_.Watch(folder);
  view_.ShowState(kWaitingForCall);
}

void FaxReceiver::ReadOutput() {
  if (!Running()) return;
  const bool open = efax_.ReadOutput(output_);
  std::size_t end;
  while ((end = output_.find('\n')) != std::string::npos) {
    const std::string line = output_.substr(0, end);
    output_.erase(0, end + 1);
    Handle(ParseEfaxLine(line));
  }
  if (!open) {
    if (!output_.empty()) Handle(ParseEfaxLine(output_));
    output_.clear();
    Finish(efax_.Wait());
  }
}

void FaxReceiver::Handle(const EfaxReport& report) {
  using Kind = EfaxReport::Kind;
  switch (report.kind) {
    case Kind::kAnswered:
      answered_ = true;
      view_.ShowState(kAnswering);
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
      std::string page = PageFileName(report.path);
      std::error_code error;
      std::filesystem::rename(report.path, page, error);
      if (error) page = report.path;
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
    if (!Running() || !EfaxPageName(name)) continue;
    // efax makes the next page's file before it knows whether one comes, and writes a few bytes of
    // header to it even when none does; page data comes in blocks far larger.
    std::error_code error;
    const auto size = std::filesystem::file_size(std::filesystem::path(folder_) / name, error);
    if (error || size < kPageDataSeen) continue;
    Receiving(std::stoi(name.substr(name.size() - 3)));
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
  if (exit_code == 0) {
    view_.ShowState(DoneText(pages));
    return;
  }
  const std::string message = FailureText(exit_code, answered_, pages, first_error_);
  view_.ShowState(message);
  view_.ShowFailure(message);
}

void FaxReceiver::Stop() {
  if (!Running()) return;
  efax_.Stop(kStopGrace);
  watch_.Stop();
  RemoveCutOffPages(folder_);
}

std::string PageBitmap(const std::string& tiff_path) {
  // efix scales a page sent at 98 lines per inch to the same proportions as a fine one.
  return RunForOutput({"efix", "-o", "pbm", "-r", "204x196", tiff_path}, kConversionLimit)
      .value_or("");
}

}  // namespace pelmora
