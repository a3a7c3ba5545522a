#pragma once
// Where each port leads: the settings file's [Ports] section maps a port name to a device path,
// and a port it does not name keeps its standard device.

#include <string>
#include <string_view>
#include <vector>

#include "platform/line_lock.h"
#include "platform/serial_devices.h"

namespace pelmora {

inline constexpr std::string_view kPortsSection = "Ports";

// The device behind a port name "COMn:". A key "COMn" in section "Ports" of the settings file maps
// it to a path; otherwise COMn: is /dev/ttyS(n-1) (on Windows the device \\.\COMn). Empty when the
// name names no device (COM0:, negative numbers, anything not of the form "COMn:").
std::string PortDevicePath(std::string_view port_name, const std::string& ini_path);

struct PortReport {
  std::string port;     // "COM1"
  std::string device;   // where it leads
  bool mapped = false;  // by the settings file's [Ports], not the standard device
  DeviceCheck check;
};

// What a call would find on `device`: another program holding the line (as a call is refused, with
// lock files in `lock_folder`), or else what opening it gives (CheckDevice).
DeviceCheck CheckPortDevice(const std::string& device, const std::string& lock_folder);

// COM1 to COM4 as the settings file at `ini_path` maps them, each checked by CheckPortDevice.
std::vector<PortReport> ReportPorts(const std::string& ini_path,
                                    const std::string& lock_folder = std::string(kLockFolder));

}  // namespace pelmora
