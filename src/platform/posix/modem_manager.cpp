/*
 * Scans a proc tree for a running ModemManager, and separately judges from sysfs and udev's
 * database whether it may probe a given port. The two checks share no state. An unreadable file
 * counts as an empty line or a missing property, not as an error.
 */
#include "platform/modem_manager.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

namespace pelmora {
namespace {

namespace fs = std::filesystem;

std::string FirstLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Whether udev's database holds `property` ("KEY=VALUE", kept as an "E:" line) for the character
// device numbered `major:minor`.
bool UdevSays(const fs::path& udev_data, const std::string& device_number,
              std::string_view property) {
  std::ifstream in(udev_data / ("c" + device_number));
  for (std::string line; std::getline(in, line);) {
    // The whole pair must match: "ID_MM_DEVICE_IGNORE=10" does not pass for
    // "ID_MM_DEVICE_IGNORE=1".
    if (line.size() > 2 && line.starts_with("E:") && std::string_view(line).substr(2) == property) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool ModemManagerRunning(const std::string& proc) {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(proc, error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // The kernel cuts comm to 15 characters; this name has 12. A process gone meanwhile reads as
    // empty.
    if (FirstLine(entry.path() / "comm") == "ModemManager") return true;
  }
  return false;
}

bool ModemManagerMayProbe(const std::string& device_path, const std::string& sys,
                          const std::string& udev_data) {
  std::error_code error;
  // Follows links, so that the last component is the kernel's name, which class/tty is keyed by.
  const fs::path device = fs::canonical(device_path, error);
  struct stat node {};
  if (error || ::stat(device.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) return false;

  const std::string tty_number =
      std::to_string(major(node.st_rdev)) + ":" + std::to_string(minor(node.st_rdev));
  // The USB device the port belongs to: its interface's parent, which has a device number too.
  std::error_code no_interface;
  const fs::path interface =
      fs::canonical(fs::path(sys) / "class/tty" / device.filename() / "device", no_interface);
  const std::string usb_number = no_interface ? "" : FirstLine(interface.parent_path() / "dev");

  constexpr std::string_view kIgnore = "ID_MM_DEVICE_IGNORE=1";
  // An ignore mark on the port or its USB device outweighs a process mark, so both come first.
  if (UdevSays(udev_data, tty_number, kIgnore)) return false;
  if (!usb_number.empty() && UdevSays(udev_data, usb_number, kIgnore)) return false;
  if (UdevSays(udev_data, tty_number, "ID_MM_DEVICE_PROCESS=1")) return true;
  if (no_interface) return false;
  std::error_code no_driver;
  // Unmarked ports qualify only by driver; a missing link gives an empty name, hence false.
  return fs::read_symlink(interface / "driver", no_driver).filename() == "cdc_acm";
}

}  // namespace pelmora
