#pragma once
// ModemManager, the desktop service that probes the modems it finds, with AT commands of its own,
// and holds their port meanwhile. Whether it runs and whether it may take a port is read from
// /proc, sysfs and udev's database: nothing is asked of the service itself, which needs no D-Bus
// library and works the same for a user who may not talk to it.

#include <string>

namespace pelmora {

// Whether a process named ModemManager runs.
bool ModemManagerRunning(const std::string& proc = "/proc");

// Whether ModemManager may probe the device at `device_path` (a link is followed): under its
// default filter only a USB modem that announces AT commands (driver cdc_acm, ttyACM*) or one udev
// marks for it (ID_MM_DEVICE_PROCESS=1), and never one udev tells it to keep off
// (ID_MM_DEVICE_IGNORE=1, on the port or on its USB device).
bool ModemManagerMayProbe(const std::string& device_path, const std::string& sys = "/sys",
                          const std::string& udev_data = "/run/udev/data");

}  // namespace pelmora
