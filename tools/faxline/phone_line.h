#pragma once
// Two Class 1 fax modems (spandsp's T.31 emulation), each on a pseudo-terminal, joined by a
// telephone line: dialling on one rings the other, answering there connects them, and from then on
// each hears what the other sends, 8000 samples a second in real time (both fax programs time
// their protocol by the clock). A modem hangs up by command (ATH) or when its port is closed (DTR
// dropped); the other then hears silence, as over a real line.

#include <memory>
#include <ostream>
#include <string>

namespace pelmora::faxline {

class PhoneLine {
 public:
  // Opens both pseudo-terminals. Raises std::system_error when the system has none to give.
  explicit PhoneLine(std::ostream& report);
  ~PhoneLine();
  PhoneLine(const PhoneLine&) = delete;
  PhoneLine& operator=(const PhoneLine&) = delete;

  // The devices a program opens as its modem's serial port: end 0 and end 1.
  const std::string& PortPath(int end) const;

  // Carries calls until a call has been made and both ends are on hook again, or `stop_fd` turns
  // readable (a signal arrived). Returns whether a call was connected.
  bool Run(int stop_fd);

  struct End;

 private:
  void Step();

  std::ostream& report_;
  std::unique_ptr<End> ends_[2];
  bool connected_once_ = false;
};

}  // namespace pelmora::faxline
