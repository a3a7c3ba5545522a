// What a Class 1 fax modem says to the receiver, from the first command to the hang-up: replies,
// RING, CONNECT and DLE-framed HDLC frames and page data, handed over in pieces of any size. The
// receiver must end, whatever comes, with its T.30 engine and page file in order.
// Input: pieces, each a length byte followed by up to that many bytes; the modem is gone after
// the last.

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fax/class1_receiver.h"
#include "fuzz_input.h"

using namespace pelmora;
using namespace pelmora::fuzz;

namespace {

class FuzzedModem : public ModemChannel {
 public:
  explicit FuzzedModem(FuzzInput& input) : input_(input) {}
  void Send(std::string_view) override {}
  std::string Receive(std::chrono::milliseconds) override {
    // A piece of at least a byte, so that a time limit is never what ends the run.
    std::string piece(input_.Field());
    if (piece.empty() && !input_.Rest().empty())
      piece = std::string(1, static_cast<char>(input_.Byte()));
    return piece;
  }
  bool Gone() override { return input_.Rest().empty(); }

 private:
  FuzzInput& input_;
};

class QuietReport : public ReceptionReport {
 public:
  void WaitingForCall() override {}
  void Answering() override {}
  std::string FileForCall() override {
    return "/tmp/pelmora-fuzz-class1-" + std::to_string(::getpid()) + ".tif";
  }
  void Receiving(const FaxProgress&) override {}
  void PageReceived(int) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  FuzzedModem modem(input);
  QuietReport report;
  const std::atomic<bool> stop{false};
  {
    Class1Receiver receiver(modem, report, stop);
    receiver.Run("08123456");
  }
  std::remove(report.FileForCall().c_str());
  return 0;
}
