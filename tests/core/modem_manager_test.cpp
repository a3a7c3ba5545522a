// Whether ModemManager runs and may take a port, read from trees laid out as /proc, sysfs and
// udev's database lay them out, around a real pseudo-terminal as the port.

#include "platform/modem_manager.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modem_pty.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using test_support::ModemPty;
using test_support::TempFolder;
using test_support::WriteBytes;

TEST(ModemManagerTest, IsFoundRunningByItsProcessName) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> processes;  // pid folder, comm
    bool running;
  } cases[] = {
      {"among others", {{"1", "systemd\n"}, {"812", "ModemManager\n"}}, true},
      {"not there", {{"1", "systemd\n"}, {"90", "NetworkManager\n"}}, false},
      {"a name that only begins alike", {{"5", "ModemManagerX\n"}}, false},
      {"in a folder that is no process", {{"self", "ModemManager\n"}}, false},
      {"no processes", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder proc;
    for (const auto& [pid, comm] : c.processes) {
      fs::create_directory(proc.Path() / pid);
      WriteBytes((proc.Path() / pid / "comm").string(), comm);
    }
    EXPECT_EQ(ModemManagerRunning(proc.Path().string()), c.running);
  }
}

// The pseudo-terminal laid out in sysfs as a USB modem's port would be, with `driver`, and what
// udev holds for the port and for its USB device.
struct UsbPortCase {
  const char* name;
  const char* driver;  // empty: a port that is no USB device's (ttyS)
  const char* port_properties;
  const char* usb_properties;
  bool may_probe;
};

TEST(ModemManagerTest, MayProbeAnAtModemUdevDoesNotKeepItOff) {
  const UsbPortCase cases[] = {
      {"USB modem with AT commands", "cdc_acm", "E:ID_MM_CANDIDATE=1\n", "", true},
      {"kept off on the port", "cdc_acm", "E:ID_MM_CANDIDATE=1\nE:ID_MM_DEVICE_IGNORE=1\n", "",
       false},
      {"kept off on its USB device", "cdc_acm", "", "E:ID_MM_DEVICE_IGNORE=1\n", false},
      {"ignore switched off", "cdc_acm", "E:ID_MM_DEVICE_IGNORE=0\n", "", true},
      {"USB serial adapter", "pl2303", "", "", false},
      {"USB serial adapter udev marks for it", "ftdi_sio", "E:ID_MM_DEVICE_PROCESS=1\n", "", true},
      {"a port on the machine itself", "", "", "", false},
  };
  for (const UsbPortCase& c : cases) {
    SCOPED_TRACE(c.name);
    ModemPty pty;
    TempFolder root;
    struct stat node {};
    ASSERT_EQ(::stat(pty.SlavePath().c_str(), &node), 0);
    const std::string name = fs::path(pty.SlavePath()).filename().string();
    const fs::path sys = root.Path() / "sys";
    const fs::path udev = root.Path() / "udev";
    fs::create_directories(udev);
    fs::create_directories(sys / "class/tty" / name);
    if (*c.driver != '\0') {
      const fs::path usb_device = sys / "devices/usb1/1-1";
      const fs::path interface = usb_device / "1-1:1.0";
      fs::create_directories(interface);
      fs::create_directories(sys / "bus/usb/drivers" / c.driver);
      fs::create_directory_symlink(sys / "bus/usb/drivers" / c.driver, interface / "driver");
      fs::create_directory_symlink(interface, sys / "class/tty" / name / "device");
      WriteBytes((usb_device / "dev").string(), "189:7\n");
      WriteBytes((udev / "c189:7").string(), c.usb_properties);
    }
    WriteBytes((udev / ("c" + std::to_string(major(node.st_rdev)) + ":" +
                        std::to_string(minor(node.st_rdev))))
                   .string(),
               c.port_properties);
    EXPECT_EQ(ModemManagerMayProbe(pty.SlavePath(), sys.string(), udev.string()), c.may_probe);
  }
}

}  // namespace
}  // namespace pelmora
