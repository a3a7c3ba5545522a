/*
 * Finds out what answers on a serial device and puts the finding into words. The device node is
 * looked at first, then other holders of the line are sought, and only then is the port opened, so
 * each early return leaves a foreign line untouched. The commands go out one at a time: each
 * exchange feeds the bytes it reads to a line parser until a final result or the time limit. The
 * outcome and texts gathered that way are later turned into one Windows-1252 sentence.
 */
#include "call/modem_probe.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>

#include "platform/ascii.h"
#include "platform/errors.h"
#include "platform/os_error.h"
#include "platform/serial_devices.h"
#include "platform/serial_port.h"

namespace pelmora {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Bounds on what one answer may bring, for a device that never stops talking.
constexpr std::size_t kLongestLine = 80;
constexpr std::size_t kMostLines = 8;

// `answered` is set by the first byte, even of an unfinished line, while `result` stays empty
// unless OK or ERROR came. Together they tell silence from an answer that makes no sense.
struct Exchange {
  bool answered = false;
  std::optional<ModemResult> result;  // OK or ERROR, once it came
  std::vector<std::string> lines;     // the information text before it
};

// Sends `command` and collects the answer until OK or ERROR, or until `limit` has passed.
Exchange Ask(PortFile& port, std::string_view command, milliseconds limit) {
  port.ReadAvailable();  // a late answer to the command before
  port.Write(std::string(command) + "\r");
  Exchange exchange;
  ProbeAnswer answer(command);
  const Clock::time_point deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    // Rounded up, so that a remaining 0.4 ms is waited as 1 ms and not cut to 0.
    const std::string bytes =
        port.ReadWithin(std::chrono::ceil<milliseconds>(deadline - Clock::now()));
    if (bytes.empty()) break;
    exchange.answered = true;
    if (answer.Feed(bytes)) break;
  }
  exchange.result = answer.Result();
  exchange.lines = answer.Lines();
  return exchange;
}

// Text that came before an ERROR, or before the time ran out, is not taken as an answer.
std::vector<std::string> LinesOf(const Exchange& exchange) {
  return exchange.result == ModemResult::Ok ? exchange.lines : std::vector<std::string>{};
}

// Reads a whole number; false for anything else.
bool WholeNumber(std::string_view text, int& number) {
  // The whole text must be used up: "2.0" is refused, though `number` has then already become 2.
  // Callers use it only after true.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// The modem's words as they may be shown: control characters would upset the terminal.
std::string Printable(std::string_view text) {
  std::string shown;
  // Without the cast, a letter such as 0xE5 would be negative where char is signed, and be shown
  // as '?'.
  for (const char c : text) shown += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
  return shown;
}

std::string Joined(const std::vector<std::string>& lines, std::string_view between) {
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += between;
    text += Printable(line);
  }
  return text;
}

// Only the first two cases know a process. `what` is the lock file's path in the one and the
// process name, possibly empty, in the other.
std::string HolderText(const LineOccupant& holder) {
  const std::string process = "process " + std::to_string(holder.pid);
  switch (holder.how) {
    case LineOccupant::How::kLockFile:
      return "l\xE5sfil " + holder.what + " fr\xE5n " + process;
    case LineOccupant::How::kOpenInProcess:
      return (holder.what.empty() ? process : Printable(holder.what) + " (" + process + ")") +
             " har porten \xF6ppen";
    case LineOccupant::How::kFlock:
      return "porten \xE4r l\xE5st";
    case LineOccupant::How::kExclusive:
      return "porten \xE4r i exklusivt l\xE4ge";
  }
  return "";
}

}  // namespace

// An unfinished line stays in `partial_` between calls, so an answer may arrive cut anywhere. For
// the command AT, "AT\r\r\nOK\r\n" gives an echo and two empty lines, all dropped, and then OK,
// which counts at its CR. Bytes after the result are ignored.
bool ProbeAnswer::Feed(std::string_view bytes) {
  for (const char c : bytes) {
    if (result_) break;
    if (c != '\r' && c != '\n') {
      // The rest of an overlong line is dropped, but its end is still recognised.
      if (partial_.size() < kLongestLine) partial_ += c;
      continue;
    }
    const std::string_view line = TrimBlanksAndTabs(partial_);
    if (!line.empty() && !EqualsIgnoringAsciiCase(line, command_)) {
      if (const auto reply = ResultOfLine(line)) {
        // Another result, such as BUSY, neither ends the answer nor is kept as information.
        if (reply->result == ModemResult::Ok || reply->result == ModemResult::Error) {
          result_ = reply->result;
        }
      } else if (lines_.size() < kMostLines) {
        lines_.emplace_back(line);
      }
    }
    // Cleared last, because `line` is a view into it.
    partial_.clear();
  }
  return result_.has_value();
}

// Keeps the fax classes in the order they first appear, each once. "(0-2),2.0,8" loses its
// parentheses and gives 1, 2 and 2.0.
std::vector<std::string> FaxClasses(std::string_view answer) {
  std::vector<std::string> classes;
  const auto add = [&classes](std::string name) {
    if (std::find(classes.begin(), classes.end(), name) == classes.end()) {
      classes.push_back(std::move(name));
    }
  };
  std::string cleaned;
  for (const char c : answer) {
    if (c != '(' && c != ')') cleaned += c;
  }
  std::string_view rest = cleaned;
  while (!rest.empty()) {
    // With no comma left, the item is all of `rest`, and the clamp below then empties it and ends
    // the loop.
    const std::size_t comma = std::min(rest.find(','), rest.size());
    const std::string_view item = TrimBlanksAndTabs(rest.substr(0, comma));
    rest.remove_prefix(std::min(comma + 1, rest.size()));
    // A range of whole classes: "0-2" is 0, 1 and 2.
    if (const std::size_t dash = item.find('-'); dash != std::string_view::npos) {
      int first = 0;
      int last = 0;
      // The limit on the span keeps a damaged range from running the loop for billions of rounds;
      // such an item is skipped.
      if (WholeNumber(item.substr(0, dash), first) && WholeNumber(item.substr(dash + 1), last) &&
          first <= last && last - first < 100) {
        for (int number = first; number <= last; ++number) {
          if (number == 1 || number == 2) add(std::to_string(number));
        }
      }
      continue;
    }
    // Class 1 and 2 in their versions (1.0, 2.0, 2.1); anything else is data, voice or unknown.
    if (item == "1" || item == "2" ||
        (item.size() >= 3 && (item[0] == '1' || item[0] == '2') && item[1] == '.' &&
         std::all_of(item.begin() + 2, item.end(), [](char c) { return c >= '0' && c <= '9'; }))) {
      add(std::string(item));
    }
  }
  return classes;
}

// The limit holds for each command, not for the whole probe: at 2 seconds, a mute device costs
// about 2, and one that answers AT late and then falls silent up to about 8.
ModemProbe ProbeModem(const std::string& device_path, milliseconds limit,
                      const std::string& lock_folder) {
  ModemProbe probe;
  // Only looked at: a line another program holds is not to be opened, not even for a moment.
  using Kind = ModemDevice::Kind;
  const ModemDevice node = InspectModemDevice(device_path, ModemDevice::Look::kNodeOnly);
  switch (node.kind) {
    case Kind::kDevice:
    case Kind::kTerminal:
      break;
    case Kind::kMissing:
      probe.outcome = ModemProbe::Outcome::kMissing;
      return probe;
    case Kind::kNoPermission:
    case Kind::kInUse:
    case Kind::kFails:
      probe.outcome = ModemProbe::Outcome::kFails;
      probe.message = InOutErrorMessage(node.code);
      return probe;
    case Kind::kPlainFile:
      probe.outcome = ModemProbe::Outcome::kPlainFile;
      return probe;
    case Kind::kFifo:
    case Kind::kFolder:
    case Kind::kOtherFile:
    case Kind::kOtherDevice:
      probe.outcome = ModemProbe::Outcome::kNotTerminal;
      return probe;
  }
  if ((probe.holder = OtherProgramOnLine(device_path, lock_folder))) {
    probe.outcome = ModemProbe::Outcome::kHeld;
    return probe;
  }

  PortFile port;
  try {
    port.Open(device_path);
  } catch (const InOutError& error) {
    probe.outcome = ModemProbe::Outcome::kFails;
    probe.message = error.what();
    return probe;
  }
  try {
    const Exchange at = Ask(port, "AT", limit);
    if (!at.answered) {
      probe.outcome = ModemProbe::Outcome::kSilent;
      return probe;
    }
    if (at.result != ModemResult::Ok) {
      probe.outcome = ModemProbe::Outcome::kNotHayes;
      probe.lines = at.lines;
      // The parser keeps ERROR as the result and not as a line, so it is put back here for the
      // text shown.
      if (at.result == ModemResult::Error) probe.lines.emplace_back("ERROR");
      return probe;
    }
    probe.outcome = ModemProbe::Outcome::kHayes;
    probe.identity = LinesOf(Ask(port, "ATI", limit));
    probe.details = LinesOf(Ask(port, "ATI3", limit));
    const Exchange fax = Ask(port, "AT+FCLASS=?", limit);
    // Left unset when the command fails, but set and empty when the modem answers without naming
    // class 1 or 2; DescribeProbe words the two differently. The commas make several answer lines
    // one list.
    if (fax.result == ModemResult::Ok) probe.fax_classes = FaxClasses(Joined(fax.lines, ","));
  } catch (const InOutError& error) {
    // The line did not take our bytes: as good as no answer.
    probe.outcome = ModemProbe::Outcome::kSilent;
    // Reached from any of the exchanges, even once kHayes was set. The message is what tells this
    // from a modem that merely kept quiet.
    probe.message = error.what();
  }
  try {
    // Lets the last command go out whole, as a call's line does; a modem left with half a
    // command would take the next program's first line for its end.
    port.Close();
  } catch (const InOutError&) {
    // What the modem said is the answer; a failing release changes nothing in it.
  }
  return probe;
}

std::string DescribeProbe(const ModemProbe& probe) {
  using Outcome = ModemProbe::Outcome;
  switch (probe.outcome) {
    case Outcome::kMissing:
      return "finns inte, inget modem att fr\xE5ga";
    case Outcome::kPlainFile:
      return "en vanlig fil, inget modem att fr\xE5ga";
    case Outcome::kNotTerminal:
      return "ingen serieport, inget modem att fr\xE5ga";
    case Outcome::kHeld:
      // Relies on `holder` being set, as ProbeModem does before it reports kHeld.
      return "anv\xE4nds av ett annat program, fr\xE5gades inte: " + HolderText(*probe.holder);
    case Outcome::kFails:
      return "kan inte \xF6ppnas: " + ErrorBoxText(probe.message);
    case Outcome::kSilent:
      return probe.message.empty() ? "svarar inte"
                                   : "svarar inte (" + ErrorBoxText(probe.message) + ")";
    case Outcome::kNotHayes:
      return "svarar, men inte som ett Hayes-modem (\"" + Joined(probe.lines, " / ") + "\")";
    case Outcome::kHayes:
      break;
  }
  std::string text = "svarar som ett Hayes-modem";
  // The ATI3 text is preferred as the name. ATI's own is used when there is none, and is added in
  // parentheses below when both exist and differ.
  const std::vector<std::string>& name = probe.details.empty() ? probe.identity : probe.details;
  if (!name.empty()) text += ", kallar sig \"" + Joined(name, " / ") + "\"";
  if (!probe.details.empty() && !probe.identity.empty() && probe.identity != probe.details) {
    text += " (ATI: " + Joined(probe.identity, " / ") + ")";
  }
  if (!probe.fax_classes) {
    text += "; ingen fax (AT+FCLASS=? fungerar inte)";
  } else if (probe.fax_classes->empty()) {
    text += "; ingen faxklass";
  } else {
    text += "; fax klass " + Joined(*probe.fax_classes, ", ");
  }
  return text;
}

}  // namespace pelmora
