#include "call/modem_reply.h"

#include <cstddef>
#include <optional>
#include <utility>

#include "platform/ascii.h"

namespace pelmora {
namespace {

// A line longer than any result is no result; keeping only this much of it bounds the memory a
// modem sending no line ends can take.
constexpr std::size_t kLongestLine = 80;

struct ResultWords {
  std::string_view words;
  ModemResult result;
  char number;  // the result's code after ATV0; 0 for another spelling of the same result
};

// The basic Hayes result codes. 5 and from 10 up are CONNECT at one speed or another, which
// differ between modems and mean nothing to a call that only sends tones.
constexpr ResultWords kResults[] = {
    {"OK", ModemResult::Ok, '0'},
    {"CONNECT", ModemResult::Connect, '1'},
    {"RING", ModemResult::Ring, '2'},
    {"NO CARRIER", ModemResult::NoCarrier, '3'},
    {"ERROR", ModemResult::Error, '4'},
    {"NO DIALTONE", ModemResult::NoDialtone, '6'},
    {"NO DIAL TONE", ModemResult::NoDialtone, 0},
    {"BUSY", ModemResult::Busy, '7'},
    {"NO ANSWER", ModemResult::NoAnswer, '8'},
};

}  // namespace

std::optional<ModemReply> ResultOfLine(std::string_view line) {
  line = TrimBlanksAndTabs(line);
  for (const auto& known : kResults) {
    if (line.size() == 1 && line[0] == known.number) {
      return ModemReply{known.result, std::string(known.words)};
    }
    if (EqualsIgnoringAsciiCase(line, known.words)) {
      return ModemReply{known.result, std::string(line)};
    }
  }
  // CONNECT may carry the speed and protocol after it: "CONNECT 9600/ARQ".
  constexpr std::string_view kConnect = "CONNECT";
  if (line.size() > kConnect.size() &&
      EqualsIgnoringAsciiCase(line.substr(0, kConnect.size()), kConnect) &&
      IsBlank(line[kConnect.size()])) {
    return ModemReply{ModemResult::Connect, std::string(line)};
  }
  return std::nullopt;
}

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
    if (auto reply = ResultOfLine(partial_); reply && !overlong_) {
      replies.push_back(std::move(*reply));
    }
    Reset();
  }
  return replies;
}

}  // namespace pelmora
