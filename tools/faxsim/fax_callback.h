#pragma once
// The registry's fax call-back, simulated: rings the line of a pseudo-terminal's slave, and when
// the program on it answers, acts as a Class 1 fax modem (spandsp's T.31 emulation) joined through
// an in-memory audio line to a spandsp fax terminal that sends the pages of a TIFF.
//
// The sender can be told what to offer (ECM, modems, codings) and how the call goes wrong: a
// hang-up in the middle of a page, a line that goes silent, a modem that refuses a receive
// command, noise on the line. The resolution is the TIFF's own (FaxPage::rows_per_inch).

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace pelmora::faxsim {

// The modems the sender may use for the pages, as a mask (the values of spandsp's T30_SUPPORT_*).
enum FaxModems : int {
  kV27ter = 0x01,  // 2,400 and 4,800 bit/s
  kV29 = 0x02,     // 7,200 and 9,600 bit/s
  kV17 = 0x04,     // 7,200 to 14,400 bit/s
};

// The codings the sender may use, as a mask (the values of spandsp's T30_SUPPORT_*_COMPRESSION).
enum FaxCodings : int {
  kMh = 0x02,   // T.4 one-dimensional
  kMr = 0x04,   // T.4 two-dimensional
  kMmr = 0x08,  // T.6, only with ECM
};

// How the modem turns down a receive command it is told to refuse.
enum class Refusal { kFcError, kError };

// What was agreed and how the call ended, as the sender saw it. The page's terms are those of
// the sender's last DCS; with none sent, bit_rate and rows_per_inch are 0 and coding is empty.
struct CallBackResult {
  bool answered = false;
  int bit_rate = 0;
  bool ecm = false;
  std::string coding;     // "MH", "MR" or "MMR"
  int rows_per_inch = 0;  // 98 (standard) or 196 (fine)
  // Pages the receiver answered after their end: with MCF, or RTP/RTN (see frames_received).
  int pages_sent = 0;
  int completion = -1;  // spandsp's T30_ERR_* code; -1 when the sender's session never ended
  std::string completion_text;
  bool dropped = false;      // the sender hung up in the middle of a page
  bool went_silent = false;  // the line went silent
  int refusals = 0;          // receive commands the modem turned down
  // The T.30 frames the sender received, by name ("CFR", "FTT", "MCF", "RTN", "PPR", "DCN", ...).
  std::vector<std::string> frames_received;
};

struct CallBackOptions {
  std::string page_file;  // a TIFF, one directory per page
  int rings = 20;         // rings before the caller gives up
  int ring_interval_ms = 3000;
  // A descriptor that turns readable when the call-back should stop at once (a signal's), or -1.
  int stop_fd = -1;

  // The line keeps a real one's pace throughout, also while the program only waits for the
  // modem's answer (for measuring a reception against the line's own time).
  bool real_time = false;

  // What the sender offers.
  bool ecm = false;
  int modems = kV27ter | kV29 | kV17;
  int codings = kMh | kMr | kMmr;

  // Faults. A hang-up in the middle of page `hang_up_in_page` (1 for the first; 0 for none): the
  // sender's carrier stops while the page's data come, which the modem ends with DLE ETX and
  // NO CARRIER; nothing more is heard.
  int hang_up_in_page = 0;
  // The line goes silent after the answer (0) or once page N is confirmed (N), and stays open:
  // nothing more is heard either way until the program hangs up. Empty for a line that stays up.
  std::optional<int> silent_after_page;
  // Receive commands the modem turns down, as written after AT ("+FRM=146", "+FRH=3"); matched
  // case-insensitively wherever they stand in a command line. The answer comes once the sender's
  // signal the command waited for is over, as from a modem that could not make it out, so that
  // the receiver's T.30 asks for a lower speed (FTT) and the sender hears it.
  std::vector<std::string> refused_commands;
  Refusal refusal = Refusal::kFcError;
  // White noise at this level in dBm0 over each signal on the line, both ways, the same for the
  // same seed; none when empty. -36 spoils a few lines of a page at 14,400 bit/s while training
  // still passes; much louder and the training fails, speed by speed.
  std::optional<float> noise_dbm0;
  int noise_seed = 1;

  // Filled in when the call is over, when given.
  CallBackResult* result = nullptr;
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
// `report`, one line at a time, ending with one that starts "Negotiated: " once the call was
// answered.
CallBackOutcome RunFaxCallBack(int master_fd, const CallBackOptions& options, std::ostream& report);

// The result's agreed values in one line: "Negotiated: 9600 bit/s, ECM off, MH, fine, 1 page
// sent, completion 0 (OK)".
std::string DescribeNegotiated(const CallBackResult& result);

}  // namespace pelmora::faxsim
