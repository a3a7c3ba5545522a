#pragma once
// The devices the settings dialog offers as the modem on a port, and writing the one chosen as the
// port's [Ports] mapping, so that a USB modem needs no editing of the file. [Config] ComPort keeps
// the port's number as before.

#include <string>
#include <vector>

namespace pelmora {

struct PortChoice {
  std::string device;  // as [Ports] holds it
  std::string label;   // as the list shows it, Windows-1252
};

// For port `number` (1 to 4): the device the settings file leads it to now first, then the port's
// standard device, then the serial devices under `dev` (the stable names in serial/by-id first,
// with the device each leads to), each once.
std::vector<PortChoice> PortChoices(int number, const std::string& ini_path,
                                    const std::string& dev = "/dev");

// Leads port `number` to `device` ([Ports] COMn=device). Raises as the settings' own writes do
// when the file refuses it.
void WritePortDevice(int number, const std::string& device, const std::string& ini_path);

}  // namespace pelmora
