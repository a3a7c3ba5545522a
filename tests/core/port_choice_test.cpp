/*
 * Checks the list of devices offered for a COM port and the writing of a chosen one to the ini
 * file. The fixture's device folder and ini file both lie in a temporary folder and are passed to
 * each call, so the devices found are the fixture's own, while the standard names still point into
 * /dev.
 */
#include "settings/port_choice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "modem_pty.h"
#include "settings/port_map.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

// A device folder as a machine with one USB modem has it: its stable name under serial/by-id
// leading to the device, here a pseudo-terminal.
class PortChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(by_id_);
    std::filesystem::create_symlink(modem_.SlavePath(), stable_);
  }

  std::vector<std::string> Devices(int port) {
    std::vector<std::string> devices;
    for (const PortChoice& choice : PortChoices(port, ini_, dev_)) devices.push_back(choice.device);
    return devices;
  }

  // Members are built in this order: dev_ needs folder_, by_id_ needs dev_, and stable_ needs
  // by_id_.
  test_support::TempFolder folder_;
  test_support::ModemPty modem_;
  std::string dev_ = folder_.File("dev");
  std::filesystem::path by_id_ = std::filesystem::path(dev_) / "serial" / "by-id";
  std::string stable_ = (by_id_ / "usb-Conexant_USB_Modem_24680246-if00").string();
  std::string ini_ = folder_.File("pelmora.ini");
};

TEST_F(PortChoiceTest, TheCurrentDeviceFirstThenTheStandardThenTheMachinesEachOnce) {
  // The standard device counts from zero, so port 2 gives /dev/ttyS1. In the third case the
  // mapping and the found modem are the same path, which is listed once, in first place.
  const struct {
    const char* name;
    std::string ports;  // the file's [Ports] section
    int port;
    std::vector<std::string> devices;
  } cases[] = {
      {"no file", "", 2, {"/dev/ttyS1", stable_}},
      {"a port mapped elsewhere",
       "[Ports]\r\nCOM1=/dev/ttyUSB7\r\n",
       1,
       {"/dev/ttyUSB7", "/dev/ttyS0", stable_}},
      {"a port mapped to the modem's stable name",
       "[Ports]\r\nCOM3=" + stable_ + "\r\n",
       3,
       {stable_, "/dev/ttyS2"}},
      {"another port's mapping changes nothing",
       "[Ports]\r\nCOM1=" + stable_ + "\r\n",
       4,
       {"/dev/ttyS3", stable_}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's mapping; with empty ports there is then no file at all, rather
    // than an empty one.
    std::filesystem::remove(ini_);
    if (!c.ports.empty()) test_support::WriteBytes(ini_, c.ports);
    EXPECT_EQ(c.devices, Devices(c.port));
  }
}

TEST_F(PortChoiceTest, TheStableNameSaysWhereItLeadsAndTheStandardWhichPortItIs) {
  const std::vector<PortChoice> choices = PortChoices(1, ini_, dev_);
  ASSERT_EQ(2u, choices.size());
  EXPECT_EQ("/dev/ttyS0 (Com1 som standard)", choices[0].label);
  EXPECT_EQ(stable_ + " \x96 " + modem_.SlavePath(), choices[1].label);
}

TEST_F(PortChoiceTest, AChosenDeviceIsWhereThePortLeads) {
  test_support::WriteBytes(ini_, "[Config]\r\nComPort=2\r\n");
  WritePortDevice(2, stable_, ini_);
  EXPECT_EQ(stable_, PortDevicePath("COM2:", ini_));
  // The existing section keeps its bytes, and the new [Ports] section follows it with CR LF line
  // ends.
  EXPECT_EQ("[Config]\r\nComPort=2\r\n[Ports]\r\nCOM2=" + stable_ + "\r\n",
            test_support::ReadBytes(ini_).value_or(""));
}

}  // namespace
}  // namespace pelmora
