#include "call/modem_reply.h"

#include <cstddef>
#include <optional>

#include "platform/ascii.h"

namespace pelmora {
namespace {

// A line longer than any result is no result; keeping only this much of it bounds the memory a
// modem sending no line ends can take.
constexpr std::size_t kLongestLine = 80;

struct ResultWords {
  std::string_view words;
  ModemResult result;
};

constexpr ResultWords kResults[] = {
    {"OK", ModemResult::Ok},
    {"RING", ModemResult::Ring},
    {"NO CARRIER", ModemResult::NoCarrier},
    {"ERROR", ModemResult::Error},
    {"NO DIALTONE", ModemResult::NoDialtone},
    {"NO DIAL TONE", ModemResult::NoDialtone},
    {"BUSY", ModemResult::Busy},
    {"NO ANSWER", ModemResult::NoAnswer},
};

std::optional<ModemResult> ResultOf(std::string_view line) {
  for (const auto& known : kResults) {
    if (EqualsIgnoringAsciiCase(line, known.words)) return known.result;
  }
  // CONNECT may carry the speed and protocol after it: "CONNECT 9600/ARQ".
  constexpr std::string_view kConnect = "CONNECT";
  if (line.size() >= kConnect.size() &&
      EqualsIgnoringAsciiCase(line.substr(0, kConnect.size()), kConnect) &&
      (line.size() == kConnect.size() || IsBlank(line[kConnect.size()]))) {
    return ModemResult::Connect;
  }
  return std::nullopt;
}

}  // namespace

std::vector<ModemReply> ModemReplyReader::Feed(std::string_view bytes) {
  std::vector<ModemReply> replies;
  for (char c : bytes) {
    if (c != '\r' && c != '\n') {
      if (partial_.size() < kLongestLine) {
        partial_ += c;
      } else {
        overlong_ = true;
      }
      continue;
    }
    // A line ends at CR or LF alike, so CR LF, a lone CR or LF, and the blank line between a
    // CR-ended echo and the result all come out as one line or none.
    const std::string_view line = TrimBlanksAndTabs(partial_);
    if (const auto result = ResultOf(line); result && !overlong_) {
      replies.push_back({*result, std::string(line)});
    }
    Reset();
  }
  return replies;
}

}  // namespace pelmora
