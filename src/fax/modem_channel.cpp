/*
 * Passes each call of the channel straight on to the open port, adding no state or buffering.
 */
#include "fax/modem_channel.h"

#include "platform/serial_port.h"

namespace pelmora {

void PortChannel::Send(std::string_view bytes) {
  port_.Write(bytes);
}

std::string PortChannel::Receive(std::chrono::milliseconds limit) {
  return port_.ReadWithin(limit);
}

bool PortChannel::Gone() {
  return port_.HungUp();
}

}  // namespace pelmora
