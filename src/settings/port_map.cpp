/*
 * Resolves a port name to a device path and tests what is behind it. The name is reduced to its
 * number, which gives both the key looked up in the settings file and the standard device used
 * when that key yields nothing. The report does this for each port in turn and passes the path on
 * to the check.
 */
#include "settings/port_map.h"

#include <charconv>
#include <optional>

#include "platform/ascii.h"
#include "platform/ini_file.h"
#include "platform/line_in_use.h"

namespace pelmora {
namespace {

// n of a name "COMn:", or 0 when the name has any other form (or n does not fit an int).
int PortNumber(std::string_view name) {
  // Five characters is the shortest valid name, "COM1:", so at least one digit is left below.
  if (name.size() < 5 || !EqualsIgnoringAsciiCase(name.substr(0, 3), "COM") || name.back() != ':') {
    return 0;
  }
  const std::string_view digits = name.substr(3, name.size() - 4);
  // from_chars would accept a minus sign, so "COM-1:" has to be stopped here.
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
  }
  int number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return number;
}

// The device of port `number` when the settings file maps it to none.
std::string StandardDevice(int number) {
#ifdef _WIN32
  return "\\\\.\\COM" + std::to_string(number);
#else
  return "/dev/ttyS" + std::to_string(number - 1);
#endif
}

}  // namespace

std::string PortDevicePath(std::string_view port_name, const std::string& ini_path) {
  const int number = PortNumber(port_name);
  if (number <= 0) return "";
  // Built from the number, not the name: "com01:" also looks up "COM1".
  const std::string key = "COM" + std::to_string(number);
  std::string mapped = IniFile(ini_path).ReadString(kPortsSection, key, "");
  if (!mapped.empty()) return mapped;
  return StandardDevice(number);
}

DeviceCheck CheckPortDevice(const std::string& device, const std::string& lock_folder) {
  // An occupied line is reported without CheckDevice running on it.
  if (const std::optional<LineOccupant> other = OtherProgramOnLine(device, lock_folder)) {
    return {DeviceCheck::State::kFails, LineOccupantText(*other)};
  }
  return CheckDevice(device);
}

std::vector<PortReport> ReportPorts(const std::string& ini_path, const std::string& lock_folder) {
  std::vector<PortReport> reports;
  for (int number = 1; number <= 4; ++number) {
    PortReport report;
    report.port = "COM" + std::to_string(number);
    report.device = PortDevicePath(report.port + ":", ini_path);
    // Compares paths, so COM2=/dev/ttyS1 counts as unmapped on Linux.
    report.mapped = report.device != StandardDevice(number);
    report.check = CheckPortDevice(report.device, lock_folder);
    reports.push_back(std::move(report));
  }
  return reports;
}

}  // namespace pelmora
