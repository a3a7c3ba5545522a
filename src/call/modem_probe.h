#pragma once
// Asks the modem on a port who it is, without dialling: AT, then ATI, ATI3 and AT+FCLASS=?, each
// with a short time limit. Nothing is sent that changes the modem's settings.
//
// Contract: only a terminal device is asked, and only when no other program holds its line (see
// line_in_use.h). A missing device, a plain file, a FIFO and a held line are reported as such and
// left as they are; a device that cannot be opened gives the message a call would show. The probe
// raises nothing.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "call/modem_reply.h"
#include "platform/line_in_use.h"
#include "platform/line_lock.h"

namespace pelmora {

struct ModemProbe {
  enum class Outcome {
    kMissing,      // no such device
    kPlainFile,    // a file standing in for the modem: nothing to ask
    kNotTerminal,  // a FIFO, socket or folder: nothing to ask either
    kHeld,         // another program holds the line: `holder`
    kFails,        // it cannot be opened: `message`
    kSilent,       // no answer to AT within the limit (`message` when the line refused our bytes)
    kNotHayes,     // an answer to AT, but not OK: `lines`
    kHayes,        // OK to AT
  };
  Outcome outcome = Outcome::kFails;
  std::string message;
  std::optional<LineOccupant> holder;
  std::vector<std::string> lines;     // kNotHayes: what came back instead
  std::vector<std::string> identity;  // the lines ATI gave, none when it refused
  std::vector<std::string> details;   // the lines ATI3 gave
  // The fax classes AT+FCLASS=? offers ("1", "1.0", "2", "2.0"); none when it refused the
  // question, empty when the modem offers no fax class.
  std::optional<std::vector<std::string>> fax_classes;
};

// Long enough for a modem busy with something of its own, short enough that four ports without
// a modem do not keep the user waiting.
inline constexpr std::chrono::milliseconds kProbeCommandLimit{1500};

// Other programs' lock files are looked for in `lock_folder`, as the modem line's are made there.
ModemProbe ProbeModem(const std::string& device_path,
                      std::chrono::milliseconds limit = kProbeCommandLimit,
                      const std::string& lock_folder = std::string(kLockFolder));

// One command's answer as it comes off the line, in pieces however the reads cut it: the lines of
// information text until OK or ERROR. The echo of the command, blank lines and results that are no
// answer (RING) are left out; at most 8 lines of 80 characters are kept, for a device that never
// stops talking.
class ProbeAnswer {
 public:
  explicit ProbeAnswer(std::string_view command) : command_(command) {}
  // Takes in what one read gave; true once OK or ERROR has come. What follows it is not taken in.
  bool Feed(std::string_view bytes);
  // OK or ERROR, once it came.
  std::optional<ModemResult> Result() const { return result_; }
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::string command_;
  std::string partial_;
  std::optional<ModemResult> result_;
  std::vector<std::string> lines_;
};

// The fax classes in an answer to AT+FCLASS=?, in the modem's order: lists ("0,1,1.0,2"), lists in
// parentheses and ranges ("(0-2)") alike. Data (0) and voice (8) are no fax classes.
std::vector<std::string> FaxClasses(std::string_view answer);

// What the probe found, in Swedish (Windows-1252), as one line.
std::string DescribeProbe(const ModemProbe& probe);

}  // namespace pelmora
