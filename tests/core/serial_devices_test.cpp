/*
 * Checks what is told about a device before a call uses it: whether it would open, which device
 * each COM port leads to, and which serial devices a folder holds. Pseudo-terminals, plain files,
 * a FIFO and symbolic links in temporary folders play the devices. The first test then opens the
 * same paths with PortFile, so that the check and the real open cannot drift apart.
 */
#include "platform/serial_devices.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "modem_pty.h"
#include "platform/errors.h"
#include "platform/serial_port.h"
#include "settings/port_map.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

namespace fs = std::filesystem;

using State = DeviceCheck::State;
using test_support::ModemPty;
using test_support::ReadBytes;
using test_support::TempFolder;
using test_support::WriteBytes;

TEST(SerialDevicesTest, CheckTellsWhatACallWouldMeetAndChangesNothing) {
  ModemPty pty;
  TempFolder dir;
  const std::string last_call = dir.File("last-call.txt");
  WriteBytes(last_call, "ATDT123\r\n");
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Ways into /dev that a plain look at the path does not show.
  const std::string dangling_link = dir.File("modem");
  // The link itself lies outside /dev, but creating a file through it would put one there. The
  // folder link on the next line does the same for a whole directory.
  fs::create_symlink("/dev/ttyPelmoraNone", dangling_link);
  fs::create_symlink("/dev", dir.File("devices"));
  // The run time's words as a call raises them, then the device and what to do ("@" stands for
  // the path).
  constexpr const char* kMissing =
      "File not found. @ finns inte. V\xE4lj modemet under Arkiv -> Inst\xE4llningar.";
  const struct {
    std::string path;
    State state;
    std::string message;
  } cases[] = {
      {pty.SlavePath(), State::kOpenable, ""},
      {last_call, State::kOpenable, ""},
      {dir.File("new.txt"), State::kCreatedOnCall, ""},
      {"/dev/ttyPelmoraNone", State::kFails, kMissing},  // never a file under /dev
      {dangling_link, State::kFails, kMissing},
      {dir.File("devices/ttyPelmoraNone"), State::kFails, kMissing},
      {dir.File("no-folder/new.txt"), State::kFails, kMissing},
      // Nobody reading: no device behind it.
      {fifo, State::kFails, "File not found. @ \xE4r en FIFO som inget program l\xE4ser."},
      {dir.File(""), State::kFails,
       "File access denied. @ \xE4r en mapp, inte ett modem. V\xE4lj modemet under Arkiv -> "
       "Inst\xE4llningar."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const DeviceCheck check = CheckDevice(c.path);
    EXPECT_EQ(check.state, c.state);
    std::string message = c.message;
    // Only the first "@" is replaced, so a message names its path once; the empty messages have
    // none and stay empty.
    if (const std::size_t at = message.find('@'); at != std::string::npos) {
      message.replace(at, 1, c.path);
    }
    EXPECT_EQ(check.message, message);
    EXPECT_EQ(check.code != 0, c.state == State::kFails);
  }
  // These must come before the opening loop below, since opening new.txt may create it. Until then
  // the file keeps its bytes, new.txt is absent and the modem has received nothing.
  EXPECT_EQ(ReadBytes(last_call), "ATDT123\r\n");
  EXPECT_FALSE(fs::exists(dir.File("new.txt")));
  EXPECT_EQ(pty.Received(), "");

  // The call itself meets what the check said.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    PortFile port;
    if (c.state == State::kFails) {
      EXPECT_THROW(port.Open(c.path), InOutError);
    } else {
      EXPECT_NO_THROW(port.Open(c.path));
    }
  }
  // Matters most when run as root, who could have created a file in /dev.
  EXPECT_FALSE(fs::exists("/dev/ttyPelmoraNone"));
}

TEST(SerialDevicesTest, CheckOfAFileThisUserMayNotWrite) {
  // Root passes over the permission bits, so the file below would count as writable.
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  TempFolder dir;
  const std::string locked = dir.File("locked.txt");
  WriteBytes(locked, "");
  fs::permissions(locked, fs::perms::owner_read);
  EXPECT_EQ(CheckDevice(locked).message,
            "File access denied. " + locked +
                " f\xE5r du inte skriva i. V\xE4lj modemet under Arkiv -> Inst\xE4llningar.");
}

TEST(SerialDevicesTest, ReportsEachPortWithItsDevice) {
  ModemPty pty;
  TempFolder dir;
  const std::string ini = dir.File("pelmora.ini");
  WriteBytes(ini, "[Config]\r\nComPort=2\r\n[Ports]\r\nCOM2=" + pty.SlavePath() + "\r\n");
  const std::vector<PortReport> reports = ReportPorts(ini);
  // All four ports are reported though the file maps only one; reports[i] is COM(i+1), so
  // reports[3] is COM4 on /dev/ttyS3.
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports[0].port, "COM1");
  EXPECT_EQ(reports[0].device, "/dev/ttyS0");
  EXPECT_FALSE(reports[0].mapped);
  EXPECT_EQ(reports[1].port, "COM2");
  EXPECT_EQ(reports[1].device, pty.SlavePath());
  EXPECT_TRUE(reports[1].mapped);
  // Only the mapped port's state is checked, as that of /dev/ttyS0 depends on the machine running
  // the test.
  EXPECT_EQ(reports[1].check.state, State::kOpenable);
  EXPECT_EQ(reports[3].device, "/dev/ttyS3");
}

TEST(SerialDevicesTest, FindsUsbAndStableNamesInNumberOrder) {
  TempFolder dev;
  // Written out of order and mixed with names that must be left out: ttyS0, tty, and ttyUSB with
  // no number or a letter after it.
  for (const char* name : {"ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS0", "ttyUSB", "ttyUSBx", "tty"}) {
    WriteBytes(dev.File(name), "");
  }
  fs::create_directories(dev.Path() / "serial" / "by-id");
  // The link's target is relative to by-id, so two steps up lead back to the ttyACM0 in this
  // folder.
  fs::create_symlink("../../ttyACM0", dev.Path() / "serial/by-id/usb-Modem_1234-if00");

  const std::vector<SerialDevice> found = FindSerialDevices(dev.Path().string());
  std::vector<std::string> paths;
  for (const SerialDevice& device : found) paths.push_back(device.path);
  // The stable name comes first, then USB before ACM. Sorted as text, ttyUSB10 would come before
  // ttyUSB2. The modem behind the link is still listed under its own name too.
  EXPECT_EQ(paths, (std::vector<std::string>{dev.File("serial/by-id/usb-Modem_1234-if00"),
                                             dev.File("ttyUSB2"), dev.File("ttyUSB10"),
                                             dev.File("ttyACM0")}));
  ASSERT_FALSE(found.empty());
  // The relative link is reported as the full path it leads to; a device that is no link has an
  // empty target.
  EXPECT_EQ(found[0].target, dev.File("ttyACM0"));
  EXPECT_EQ(found[1].target, "");

  // A folder that does not exist gives an empty list, not an exception.
  EXPECT_TRUE(FindSerialDevices(dev.File("none")).empty());
}

}  // namespace
}  // namespace pelmora
