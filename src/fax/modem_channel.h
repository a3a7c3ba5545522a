#pragma once
// The modem as the fax receiver speaks to it: bytes out, bytes in within a time limit. The port
// gives one (PortChannel); tests and fuzz targets give their own.

#include <chrono>
#include <string>
#include <string_view>

namespace pelmora {

class PortFile;

class ModemChannel {
 public:
  virtual ~ModemChannel() = default;
  // Hands all of `bytes` to the modem; raises InOutError when the line will not take them.
  virtual void Send(std::string_view bytes) = 0;
  // What the modem said within `limit`, returning as soon as anything came; empty when nothing did.
  virtual std::string Receive(std::chrono::milliseconds limit) = 0;
  // Whether the modem has gone for good (the device hung up or was unplugged).
  virtual bool Gone() = 0;
};

// The channel of an open port.
class PortChannel : public ModemChannel {
 public:
  explicit PortChannel(PortFile& port) : port_(port) {}
  void Send(std::string_view bytes) override;
  std::string Receive(std::chrono::milliseconds limit) override;
  bool Gone() override;

 private:
  PortFile& port_;
};

}  // namespace pelmora
