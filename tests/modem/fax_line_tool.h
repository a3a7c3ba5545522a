#pragma once
// pelmora-fax-line as a test's telephone line: two simulated Class 1 fax modems, each a port a
// fax program opens; dialling on one rings the other. Whatever receives on the second port (efax
// today, any Class 1 receiver) gets what the sender on the first sends, as from a fax machine.

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <string>

#include "child_process.h"

namespace pelmora::test_support {

class FaxLineTool {
 public:
  // Starts the tool (PELMORA_FAX_LINE, as built) and waits for its two ports; its report of the
  // line goes to the test's standard error. Throws std::runtime_error when it does not come up.
  FaxLineTool() : tool_({PELMORA_FAX_LINE}, /*separate_errors=*/true) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (std::string& port : ports_) {
      const auto line = tool_.NextLine(deadline);
      if (!line || line->empty()) throw std::runtime_error("pelmora-fax-line gave no port");
      port = *line;
    }
  }
  ~FaxLineTool() {
    tool_.Signal(SIGTERM);
    tool_.Wait(std::chrono::seconds(10));
  }
  FaxLineTool(const FaxLineTool&) = delete;
  FaxLineTool& operator=(const FaxLineTool&) = delete;

  // The sending side's port (the one that dials) and the receiving side's.
  const std::string& SenderPort() const { return ports_[0]; }
  const std::string& ReceiverPort() const { return ports_[1]; }

  // Waits for the tool to end by itself, once both modems have hung up and their ports are
  // closed; its exit status, none when it still runs after `bound`.
  std::optional<int> Wait(std::chrono::seconds bound) { return tool_.Wait(bound); }

 private:
  ChildProcess tool_;
  std::string ports_[2];
};

}  // namespace pelmora::test_support
