// A call over a real communications device on Windows: scripts/test-windows.sh maps the port named
// in PELMORA_TEST_COM to a pseudo-terminal that sends back every byte, as a modem with its echo on.
// The port has no descriptor there, so the window asks it for answers on a timer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "call/call_control.h"
#include "platform/errors.h"
#include "platform/serial_port.h"
#include "recording_call.h"
#include "temp_folder.h"
#include "wine_port.h"

namespace pelmora {
namespace {

using test_support::RecordingBoxes;
using test_support::RecordingControls;
using test_support::TempFolder;

class CallControlWindowsTest : public testing::Test {
 protected:
  void SetUp() override {
    port_ = test_support::TestPort();
    ASSERT_FALSE(port_.empty()) << "PELMORA_TEST_COM names no port; run make test-windows";
    keypad_.BuildTable();
    keypad_.Convert("ABC123");
    settings_.PortName = port_ + ":";
    settings_.PauseUnits = 1;
    settings_.FaxNumber = "08123456";
    settings_.RegistryNumber = "0771252525";
    settings_.AutoHangUpOn = true;
    settings_.AutoHangUpSeconds = 3;
    Drained();
  }

  void ExpectIdle() {
    EXPECT_EQ(kCaptionIdle, controls_.caption);
    EXPECT_FALSE(controls_.entry_read_only);
    EXPECT_TRUE(controls_.clear_enabled);
    EXPECT_FALSE(controls_.timer_running);
    EXPECT_FALSE(controls_.watching);
    EXPECT_FALSE(call_.Calling());
    EXPECT_FALSE(line_.Holder().has_value()) << "the line is free";
  }

  // What the port has sent back since the last drain, read through a port of the test's own up to
  // a marker of its own, so that nothing is left for the next test. Opening it at all shows that
  // the call has released it (Windows would refuse while it is held).
  std::string Drained() {
    const std::string marker = "DRAINED\r";
    PortFile port;
    port.Open(port_ + ":");
    port.Write(marker);
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!bytes.ends_with(marker) && std::chrono::steady_clock::now() < deadline) {
      bytes += port.ReadWithin(std::chrono::milliseconds(200));
    }
    port.Close();
    EXPECT_TRUE(bytes.ends_with(marker)) << bytes;
    return bytes.substr(0, bytes.size() - std::min(bytes.size(), marker.size()));
  }

  std::string port_;
  TempFolder folder_;
  std::string ini_ = folder_.File("pelmora.ini");
  ModemLine line_{folder_.Path().string()};
  Keypad keypad_;
  CallSettings settings_;
  RecordingControls controls_;
  RecordingBoxes boxes_;
  CallControl call_{controls_, boxes_, settings_, keypad_, ini_, line_};
};

const char kLine[] = "ATDT0771252525,,,1,#,212223123#,1,08123456#,1,\r\n";

// Each way a call ends releases the port and the line, after the dial line went out whole.
TEST_F(CallControlWindowsTest, TheCallGoesOutOverThePortAndEndsAsOnLinux) {
  const struct {
    const char* how;
    void (*end)(CallControl&, const CallSettings&);
  } cases[] = {
      {"the button", [](CallControl& call, const CallSettings&) { call.ButtonPress(); }},
      {"the timer",
       [](CallControl& call, const CallSettings& settings) {
         for (int i = 0; i < settings.AutoHangUpSeconds; ++i) call.Tick();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    call_.ButtonPress();
    ASSERT_TRUE(call_.Calling());
    EXPECT_EQ(kCaptionCalling, controls_.caption);
    EXPECT_EQ(LineHolder::kCall, line_.Holder());
    EXPECT_TRUE(controls_.timer_running);
    EXPECT_TRUE(controls_.watching);
    EXPECT_EQ(-1, controls_.watched) << "no descriptor: the window polls";
    c.end(call_, settings_);
    ExpectIdle();
    EXPECT_EQ(kLine, Drained());
  }
}

// The window's timer asks the port again and again: the modem's echo of the dial line, and the
// many polls that find nothing, leave the call under way and the port watched.
TEST_F(CallControlWindowsTest, PollsThatFindNothingOrTheEchoKeepTheCall) {
  call_.ButtonPress();
  ASSERT_TRUE(call_.Calling());
  for (int poll = 0; poll < 200; ++poll) call_.PortReadable();
  EXPECT_TRUE(call_.Calling());
  EXPECT_TRUE(controls_.watching);
  EXPECT_TRUE(boxes_.shown.empty());
  call_.ButtonPress();
  ExpectIdle();
  Drained();
}

TEST_F(CallControlWindowsTest, APortThatCannotBeOpenedLeavesTheWindowIdle) {
  settings_.PortName = "COM63:";  // no such device in Wine
  try {
    call_.ButtonPress();
    FAIL() << "the dial succeeded";
  } catch (const InOutError& error) {
    EXPECT_EQ(2, error.Code());
    EXPECT_STREQ("File not found", error.what());
  }
  ExpectIdle();
  // The next press, to the right port, dials.
  settings_.PortName = port_ + ":";
  call_.ButtonPress();
  EXPECT_TRUE(call_.Calling());
  call_.ButtonPress();
  ExpectIdle();
  EXPECT_EQ(kLine, Drained());
}

}  // namespace
}  // namespace pelmora
