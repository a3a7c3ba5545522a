// Fax reception and the serial devices on Windows. Windows has no efax: reception says so before
// anything is made or opened. The devices are Windows' own COM ports, checked, found and probed
// through the port that make test-windows maps to a pseudo-terminal (see wine_port.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "call/modem_probe.h"
#include "fax/fax_port.h"
#include "fax/fax_receiver.h"
#include "platform/errors.h"
#include "platform/line_in_use.h"
#include "platform/locale_text.h"
#include "platform/serial_devices.h"
#include "platform/serial_port.h"
#include "temp_folder.h"
#include "wine_port.h"

namespace pelmora {
namespace {

using test_support::TempFolder;
using test_support::TestPort;
using test_support::UnderWine;
using test_support::WriteBytes;

class RecordingView : public FaxReceiverView {
 public:
  void ShowState(std::string_view text) override { shown.push_back(std::string(text)); }
  void ShowPage(const std::string& path) override { shown.push_back(path); }
  void ShowFailure(std::string_view message) override { shown.push_back(std::string(message)); }
  std::vector<std::string> shown;
};

class FaxWindowsTest : public testing::Test {
 protected:
  void SetUp() override {
    port_ = TestPort();
    ASSERT_FALSE(port_.empty()) << "PELMORA_TEST_COM names no port; run make test-windows";
    file_ = dir_.File("modem.txt");
    WriteBytes(file_, "");
  }
  // Nothing before kept the port: a call has it at once.
  void ExpectPortFree() const {
    PortFile port;
    port.Open(port_ + ":");
    EXPECT_TRUE(port.IsOpen());
  }
  std::string port_;
  TempFolder dir_;
  std::string file_;  // an empty plain file
};

// The receiver takes the port on Windows too: it waits there, and a stop lets the port go at once.
TEST_F(FaxWindowsTest, ReceptionHoldsThePortUntilStopped) {
  const std::string folder = dir_.File("Fax");
  RecordingView view;
  FaxReceiver receiver(view);
  receiver.Start(port_ + ":", "\\\\.\\" + port_, folder, "08123456", "ABC123");
  EXPECT_TRUE(receiver.Running());
  EXPECT_EQ(-1, receiver.OutputFd());  // the window asks on a timer instead
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // (Wine's serial ports ignore the exclusive open a second opener would meet on Windows.)
  receiver.Stop();
  EXPECT_FALSE(receiver.Running());
  ExpectPortFree();
}

TEST_F(FaxWindowsTest, DevicesAreWhatWindowsMakesOfThem) {
  using Kind = ModemDevice::Kind;
  const struct {
    std::string path;
    Kind kind;
    DeviceCheck::State check;
  } cases[] = {
      {port_ + ":", Kind::kTerminal, DeviceCheck::State::kOpenable},
      {"\\\\.\\" + port_, Kind::kTerminal, DeviceCheck::State::kOpenable},
      {"COM98:", Kind::kMissing, DeviceCheck::State::kFails},
      {file_, Kind::kPlainFile, DeviceCheck::State::kOpenable},
      {dir_.File("missing.txt"), Kind::kMissing, DeviceCheck::State::kCreatedOnCall},
      {dir_.Path().string(), Kind::kFolder, DeviceCheck::State::kFails},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.kind, InspectModemDevice(c.path).kind);
    const DeviceCheck check = CheckDevice(c.path);
    EXPECT_EQ(c.check, check.state);
    EXPECT_EQ(c.check == DeviceCheck::State::kFails, !check.message.empty());
  }
  EXPECT_EQ("File not found.", CheckDevice("COM98:").message);
  // The check leaves nothing behind: neither the missing file nor a held port.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("missing.txt")));
  ExpectPortFree();
}

TEST_F(FaxWindowsTest, FaxPortChecksNameThePortAndWhatToDo) {
  EXPECT_NO_THROW(CheckFaxPort(port_ + ":", "\\\\.\\" + port_));
  const struct {
    std::string device;
    std::string starts;
  } refused[] = {
      {"\\\\.\\COM98", "COM1 leder till \\\\.\\COM98, som inte finns."},
      {file_, "COM1 \xE4r en vanlig fil, inte ett modem."},
      {dir_.Path().string(), "COM1 \xE4r en mapp, inte ett modem."},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.device);
    try {
      CheckFaxPort("COM1:", c.device);
      ADD_FAILURE() << "accepted";
    } catch (const Error& error) {
      EXPECT_TRUE(std::string(error.what()).starts_with(c.starts)) << error.what();
    }
  }
}

TEST_F(FaxWindowsTest, FoundDevicesIncludeTheMappedPort) {
  std::vector<std::string> names;
  for (const SerialDevice& device : FindSerialDevices()) names.push_back(device.path);
  EXPECT_NE(std::find(names.begin(), names.end(), port_), names.end())
      << testing::PrintToString(names);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](const auto& a, const auto& b) {
    return std::stoi(a.substr(3)) < std::stoi(b.substr(3));
  }));
}

TEST_F(FaxWindowsTest, ProbeAsksOnlyAPortThatIsThereAndFree) {
  using Outcome = ModemProbe::Outcome;
  const struct {
    std::string path;
    Outcome outcome;
  } cases[] = {
      {"COM98:", Outcome::kMissing},
      {"", Outcome::kMissing},
      {file_, Outcome::kPlainFile},
      {dir_.Path().string(), Outcome::kNotTerminal},
      // The port's other end sends back what it gets: "AT" comes back, never "OK".
      {port_ + ":", Outcome::kNotHayes},
  };
  // Ample for the echo to come back on a busy machine; a modem that never says OK is given the
  // whole of it, once.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.outcome, ProbeModem(c.path, std::chrono::seconds(3)).outcome);
  }
  EXPECT_FALSE(OtherProgramOnLine(port_ + ":").has_value());
}

// Windows refuses a second open of a port that is open without sharing; that refusal is how
// another program's hold is seen, and such a port is neither opened nor asked.
TEST_F(FaxWindowsTest, APortHeldElsewhereIsLeftAlone) {
  PortFile port;
  port.Open(port_ + ":");
  ASSERT_TRUE(port.IsOpen());
  if (UnderWine()) GTEST_SKIP() << "Port difference: Wine's serial driver ignores share mode 0";
  EXPECT_EQ(ModemDevice::Kind::kInUse, InspectModemDevice(port_ + ":").kind);
  EXPECT_EQ(DeviceCheck::State::kFails, CheckDevice(port_ + ":").state);
  EXPECT_TRUE(OtherProgramOnLine(port_ + ":").has_value());
  EXPECT_EQ(ModemProbe::Outcome::kHeld, ProbeModem(port_ + ":", std::chrono::seconds(3)).outcome);
}

TEST(LocaleTextWindows, CodePagesBecomeWindows1252) {
  EXPECT_TRUE(EnvironmentCodeset().starts_with("CP")) << EnvironmentCodeset();
  const struct {
    std::string text;
    const char* codeset;
    std::string cp1252;
  } cases[] = {
      {"\xC3\x85tkomst nekas", "UTF-8", "\xC5tkomst nekas"},
      {"\x8Ftkomst nekas", "CP437", "\xC5tkomst nekas"},  // Å in the DOS code page
      {"\xE2\x82\xAC \xCE\xA9", "UTF-8", "\x80 ?"},       // € is in the code page, Ω is not
      {"\xC5tkomst", "CP1252", "\xC5tkomst"},
      {"\xC5tkomst", "KOI9-X", "?tkomst"},  // a character set Windows does not know: ASCII
      {"\xC5tkomst", "CP99999", "?tkomst"},
      {"", "UTF-8", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.cp1252, LocaleTextToCp1252(c.text, c.codeset)) << c.text;
}

}  // namespace
}  // namespace pelmora
