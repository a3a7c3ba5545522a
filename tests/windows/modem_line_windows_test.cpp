// The modem line and the port names on Windows: the port's exclusive open keeps other programs
// off, so a lease is this program's own holder and nothing more, and a port the settings do not
// map is Windows' own device of that name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "line/modem_line.h"
#include "line_holder_cases.h"
#include "settings/port_map.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

using test_support::TempFolder;
using test_support::WriteBytes;

TEST(PortDevicePathWindows, MapsPortNamesToWindowsDevices) {
  TempFolder dir;
  const std::string ini = dir.File("pelmora.ini");
  WriteBytes(ini, "[Ports]\r\nCOM1=\\\\.\\COM12\r\ncom4=C:\\modem.txt\r\nCOM2=\r\nCOM0=COM9\r\n");
  const struct {
    const char* name;
    const char* device;
  } cases[] = {
      {"COM1:", "\\\\.\\COM12"},
      {"com01:", "\\\\.\\COM12"},
      {"COM4:", "C:\\modem.txt"},  // key written in lower case
      {"COM2:", "\\\\.\\COM2"},    // an empty mapping maps nothing
      {"COM3:", "\\\\.\\COM3"},
      {"COM10:", "\\\\.\\COM10"},  // beyond COM9 only the device form reaches it
      {"COM0:", ""},               // even though the file maps it
      {"COM1", ""},
      {"LPT1:", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.device, PortDevicePath(c.name, ini)) << c.name;
  EXPECT_EQ("\\\\.\\COM1", PortDevicePath("COM1:", dir.File("missing.ini")));
}

// The report of COM1 to COM4 for `--ports`: where each leads and whether a call could open it.
// Every port leads somewhere of the test's own, so that no real port is opened.
TEST(PortDevicePathWindows, ReportTellsWhereEachPortLeadsAndWhetherItOpens) {
  TempFolder dir;
  const std::string ini = dir.File("pelmora.ini");
  const std::string there = dir.File("modem.txt");
  WriteBytes(there, "");
  const std::string missing = dir.File("missing.txt");
  WriteBytes(ini, "[Ports]\r\nCOM1=" + there + "\r\nCOM2=" + missing +
                      "\r\nCOM3=\\\\.\\COM98\r\nCOM4=" + dir.File("no folder\\modem.txt") + "\r\n");
  const struct {
    std::string port;
    std::string device;
    DeviceCheck::State state;
    std::string message;
  } expected[] = {
      {"COM1", there, DeviceCheck::State::kOpenable, ""},
      {"COM2", missing, DeviceCheck::State::kCreatedOnCall, ""},
      {"COM3", "\\\\.\\COM98", DeviceCheck::State::kFails, "File not found."},
      {"COM4", dir.File("no folder\\modem.txt"), DeviceCheck::State::kFails, "Invalid filename."},
  };
  const std::vector<PortReport> reports = ReportPorts(ini);
  ASSERT_EQ(std::size(expected), reports.size());
  for (std::size_t i = 0; i < reports.size(); ++i) {
    SCOPED_TRACE(expected[i].port);
    EXPECT_EQ(expected[i].port, reports[i].port);
    EXPECT_EQ(expected[i].device, reports[i].device);
    EXPECT_TRUE(reports[i].mapped);
    EXPECT_EQ(expected[i].state, reports[i].check.state);
    EXPECT_EQ(expected[i].message, reports[i].check.message);
  }
  // Only looked at: the missing file is still missing.
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(ModemLineWindows, TwoHoldersInOneProgramKeepEachOtherOffUntilTheLeaseEnds) {
  TempFolder folder;
  ModemLine line(folder.Path().string());
  for (const auto& c : test_support::kLineHolderCases) {
    LineLease held = line.Take(c.first, "\\\\.\\COM7").lease;
    ASSERT_TRUE(held.Held());
    // The open port is the lock: no lock file, and nothing in the folder.
    EXPECT_FALSE(held.Locked());
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    LineTaking refused = line.Take(c.second, "\\\\.\\COM7");
    EXPECT_FALSE(refused.lease.Held());
    EXPECT_EQ(c.refusal, refused.refusal);
    LineLease moved = std::move(held);
    held.Release();
    EXPECT_EQ(c.first, line.Holder());
    moved.PassTo(c.second);
    EXPECT_EQ(c.second, line.Holder());
    moved = LineLease();
    EXPECT_FALSE(line.Holder().has_value());
    EXPECT_TRUE(line.Take(c.second, "\\\\.\\COM7").lease.Held());
  }
}

}  // namespace
}  // namespace pelmora
