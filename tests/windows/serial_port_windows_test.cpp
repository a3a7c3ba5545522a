// The port on Windows, through a real communications device (see wine_port.h).
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/errors.h"
#include "platform/serial_port.h"
#include "wine_port.h"

namespace pelmora {
namespace {

using std::chrono::milliseconds;
using test_support::TestPort;
using test_support::UnderWine;

// What comes back within `limit`, read until `expected_size` bytes are there.
std::string ReadBack(PortFile& port, std::size_t expected_size, milliseconds limit) {
  // The limit is checked only between reads, so a read begun just before the deadline can still
  // carry the wait past it.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string bytes;
  // Both ways out give back whatever was gathered: a slow echo comes back short, and since pieces
  // are added whole the result may also be longer than asked for. The caller compares the full
  // text, so either one fails there.
  while (bytes.size() < expected_size && std::chrono::steady_clock::now() < deadline) {
    bytes += port.ReadWithin(milliseconds(200));
  }
  return bytes;
}

class WindowsPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal assertion here makes googletest skip the test body, so no test opens a port with an
    // empty name.
    port_name_ = TestPort();
    ASSERT_FALSE(port_name_.empty()) << "PELMORA_TEST_COM names no port; run make test-windows";
  }
  std::string port_name_;
};

TEST_F(WindowsPortTest, TheDialLineGoesOutAndTheAnswerComesBack) {
  // Both names a port may have: the device's own and the settings' "COMn:".
  for (const std::string& name : {"\\\\.\\" + port_name_, port_name_ + ":"}) {
    SCOPED_TRACE(name);
    PortFile port;
    port.Open(name);
    ASSERT_TRUE(port.IsOpen());
    // Both rounds use the same device, so bytes left from an earlier exchange would be taken for
    // the echo of this one.
    EXPECT_EQ(port.ReadAvailable(), "");
    // Longer than one piece, so the write goes out in several.
    const std::string line = "ATDT0771252525,,,1,," + std::string(200, '5') + "\r";
    // 20 characters of dial string, 200 digits and the carriage return make 221 bytes, all of
    // which must come back in order.
    port.Write(line);
    EXPECT_EQ(ReadBack(port, line.size(), milliseconds(10000)), line);
    // The port has to be released here, as the next round opens the same device under its other
    // name.
    port.Close();
    EXPECT_FALSE(port.IsOpen());
  }
}

TEST_F(WindowsPortTest, AnOpenPortIsNoOneElsesUntilReleased) {
  if (UnderWine()) GTEST_SKIP() << "Port difference: Wine's serial driver ignores share mode 0";
  PortFile first;
  first.Open(port_name_ + ":");
  PortFile second;
  try {
    second.Open(port_name_ + ":");
    FAIL() << "a second open succeeded";
  } catch (const InOutError& error) {
    EXPECT_EQ(error.Code(), 5);
    EXPECT_STREQ(error.what(), "File access denied");
  }
  // The refused object must be left closed but usable, because the same one opens the port once
  // the first holder lets go.
  EXPECT_FALSE(second.IsOpen());
  first.Close();
  second.Open(port_name_ + ":");
  EXPECT_TRUE(second.IsOpen());
}

TEST(WindowsPortErrors, FailuresGiveTheSameCodesAndTextsAsOnLinux) {
  struct Case {
    const char* what;
    void (*act)(PortFile&);
    int code;
    const char* text;
  };
  // The first three cases fail while opening; the last two act on a port that was never opened and
  // share code 103.
  const Case cases[] = {
      {"no port named", [](PortFile& p) { p.Open(""); }, 2, "File not found"},
      {"a port with no device", [](PortFile& p) { p.Open("COM63:"); }, 2, "File not found"},
      {"a folder that is not there",
       [](PortFile& p) { p.Open("C:\\no-such-folder-here\\modem.txt"); }, 3, "Invalid filename"},
      {"writing a closed port", [](PortFile& p) { p.Write("AT\r"); }, 103, "I/O error 103"},
      {"releasing a closed port", [](PortFile& p) { p.Close(); }, 103, "I/O error 103"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PortFile port;
    try {
      c.act(port);
      // Unlike FAIL, this does not leave the function, so the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const InOutError& error) {
      EXPECT_EQ(error.Code(), c.code);
      EXPECT_STREQ(error.what(), c.text);
    }
    EXPECT_FALSE(port.IsOpen());
  }
}

}  // namespace
}  // namespace pelmora
