#pragma once
// The registry's fax call-back, simulated: rings the line of a pseudo-terminal's slave, and when
// the program on it answers, acts as a Class 1 fax modem (spandsp's T.31 emulation) joined through
// an in-memory audio line to a spandsp fax terminal that sends the pages of a TIFF.

#include <ostream>
#include <string>

namespace pelmora::faxsim {

struct CallBackOptions {
  std::string page_file;  // a TIFF, one directory per page
  int rings = 20;         // rings before the caller gives up
  int ring_interval_ms = 3000;
  // A descriptor that turns readable when the call-back should stop at once (a signal's), or -1.
  int stop_fd = -1;
};

enum class CallBackOutcome {
  kSent,         // every page went through and the call ended normally
  kNotAnswered,  // the rings ran out
  kFailed,       // the fax session ended without sending every page
  kStopped,      // stop_fd asked for it
};

// Runs one call-back on the pseudo-terminal master `master_fd` (the modem's side of the line): in
// real time where the program on the line acts by the clock, faster where it only waits for what
// the modem says; returns when the call is over. Puts the line in raw mode. Says what happens on
// `report`, one line at a time.
CallBackOutcome RunFaxCallBack(int master_fd, const CallBackOptions& options, std::ostream& report);

}  // namespace pelmora::faxsim
