#pragma once
// The simulated modem as the window tests run it: a Hayes modem on a pseudo-terminal whose
// registry calls back with a fax of `pages` pages after a call. It says what it does on its output,
// which the tests wait on.

#include <QTest>
#include <chrono>
#include <filesystem>
#include <string>

#include "platform/child_process.h"
#include "temp_folder.h"

namespace pelmora::test_support {

class SimulatedFaxModem {
 public:
  // Starts the modem; it writes its device's path into `port_file`.
  SimulatedFaxModem(const std::string& port_file, int pages) {
    modem_.Start(
        {PELMORA_MODEM, "--fax", "--fax-pages", std::to_string(pages), "--port-file", port_file});
    if (!QTest::qWaitFor([&] { return std::filesystem::exists(port_file); }, 10000)) return;
    port_ = ReadBytes(port_file).value_or("");
    while (!port_.empty() && port_.back() == '\n') port_.pop_back();
  }

  // The modem's device; empty when it did not start.
  const std::string& Port() const { return port_; }

  // Waits until the modem has said `words`; false when it has not within a generous limit.
  bool Reported(const char* words) {
    return QTest::qWaitFor(
        [&] {
          modem_.ReadOutput(report_);
          return report_.find(words) != std::string::npos;
        },
        10000);
  }

  // Ends the modem, so that it lets its line go before the windows do.
  void Stop() { modem_.Stop(std::chrono::seconds(1)); }

  // All the modem has said so far.
  const std::string& Report() const { return report_; }

 private:
  ChildProcess modem_;
  std::string report_;
  std::string port_;
};

}  // namespace pelmora::test_support
