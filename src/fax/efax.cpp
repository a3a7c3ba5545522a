#include "fax/efax.h"

namespace pelmora {
namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The path in "PATH as ..." or "PATH".
std::string PathBefore(std::string_view rest, std::string_view stop) {
  const std::size_t end = rest.find(stop);
  return std::string(end == std::string_view::npos ? rest : rest.substr(0, end));
}

}  // namespace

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

}  // namespace pelmora
