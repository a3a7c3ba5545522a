#pragma once
// The modem's answers during a call. A Hayes modem writes each result on a line of its own, in
// words (its default) or, set to numeric results (ATV0), as a number; the echo of our command and
// blank lines come along and mean nothing here.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

enum class ModemResult { Ok, Connect, Ring, NoCarrier, Error, NoDialtone, Busy, NoAnswer };

struct ModemReply {
  ModemResult result;
  // The line as the modem wrote it, without its line end and outer blanks; for a numeric result
  // the words the number stands for ("7" gives "BUSY"), so that the user reads the same either way.
  std::string words;
};

// The result one line of the modem's states, in words or as a number; none for any other line
// (an echo, information text, a blank line). `line` comes without its line end.
std::optional<ModemReply> ResultOfLine(std::string_view line);

// Puts the bytes read off the port together into lines, however the reads cut them.
class ModemReplyReader {
 public:
  // Adds what one read gave; returns the results among the lines it completes, in order.
  std::vector<ModemReply> Feed(std::string_view bytes);
  // Forgets a line begun, as at the end of a call.
  void Reset() {
    partial_.clear();
    overlong_ = false;
  }

 private:
  std::string partial_;
  bool overlong_ = false;  // the line begun is longer than any result
};

}  // namespace pelmora
