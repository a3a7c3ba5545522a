/*
 * Builds the list of devices a port can be led to and stores the one picked. Both directions meet
 * in the port's [Ports] key: the list reads it through PortDevicePath, and the write replaces it.
 */
#include "settings/port_choice.h"

#include <algorithm>

#include "platform/ini_file.h"
#include "platform/serial_devices.h"
#include "settings/port_map.h"

namespace pelmora {
namespace {

std::string PortName(int number) {
  return "COM" + std::to_string(number);
}

}  // namespace

std::vector<PortChoice> PortChoices(int number, const std::string& ini_path,
                                    const std::string& dev) {
  std::vector<PortChoice> choices;
  // The first entry for a path wins, so the order of the calls below decides its label: a scanned
  // /dev/ttyS0 keeps the "som standard" text on COM1.
  const auto add = [&choices](const std::string& device, std::string label) {
    const bool listed = std::any_of(choices.begin(), choices.end(),
                                    [&device](const PortChoice& c) { return c.device == device; });
    if (!device.empty() && !listed) choices.push_back({device, std::move(label)});
  };
  // PortDevicePath rejects a name without the colon; the key in the file has none.
  const std::string port = PortName(number) + ":";
  // A file that does not exist maps nothing: the standard device.
  const std::string standard = PortDevicePath(port, "");
  const std::string current = PortDevicePath(port, ini_path);
  if (current != standard) add(current, current);
  add(standard, standard + " (Com" + std::to_string(number) + " som standard)");
  for (const SerialDevice& device : FindSerialDevices(dev)) {
    // 0x96 is the en dash in Windows-1252.
    add(device.path, device.target.empty() ? device.path : device.path + " \x96 " + device.target);
  }
  return choices;
}

void WritePortDevice(int number, const std::string& device, const std::string& ini_path) {
  IniFile(ini_path).WriteString(kPortsSection, PortName(number), device);
}

}  // namespace pelmora
