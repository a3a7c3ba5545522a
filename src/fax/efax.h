#pragma once
// efax, the fax program the receiver runs (a maintained Class 1/2 fax program): the arguments it
// is started with, the lines of its session log the receiver follows, and its exit codes.

#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// One line of efax's session log, as far as the receiver cares.
struct EfaxReport {
  enum class Kind {
    kOther,
    kAnswered,      // the modem took the call
    kPageStarts,    // the channel is set up for a page
    kPageReceived,  // the page's lines are in; `path` names its file
    kPageWritten,   // `path` is complete on disk
    kPageRemoved,   // `path` was empty or broken and is gone
    kError,         // `text` is efax's own words
  };
  Kind kind = Kind::kOther;
  std::string path;
  std::string text;
};

EfaxReport ParseEfaxLine(std::string_view line);

// efax's arguments: receive on `device`, waiting for the modem to answer by itself on the first
// ring, one file per page under `file_pattern` (a strftime pattern; efax appends ".001", ...).
std::vector<std::string> EfaxArguments(const std::string& device, const std::string& file_pattern,
                                       const std::string& local_id);

// efax's exit codes, as its manual names them (RETURN VALUES).
enum class EfaxExit {
  kSuccess = 0,             // the fax was received
  kBusyOrDeviceInUse = 1,   // the modem device was in use; try again later
  kFailed = 2,              // something failed (a file not found, a full disk): see the log
  kModemProtocolError = 3,  // the modem did not answer as a fax modem should
  kModemNotResponding = 4,  // is it on, and connected to the port?
  kTerminatedBySignal = 5,
};

}  // namespace pelmora
