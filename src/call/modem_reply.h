#pragma once
// The modem's answers during a call. A Hayes modem writes each result on a line of its own, in
// words (its default); the echo of our command and blank lines come along and mean nothing here.
// Numeric results (after ATV0) are not recognised: the program never asks for them.

#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

enum class ModemResult { Ok, Connect, Ring, NoCarrier, Error, NoDialtone, Busy, NoAnswer };

struct ModemReply {
  ModemResult result;
  std::string words;  // the line as the modem wrote it, without its line end and outer blanks
};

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
