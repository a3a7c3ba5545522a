#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>

#include "modem_pty.h"
#include "platform/errors.h"
#include "settings/port_map.h"
#include "temp_folder.h"
#include "xoff_line.h"

namespace pelmora {
namespace {

using test_support::ModemPty;
using test_support::ReadBytes;
using test_support::StoppedLine;
using test_support::TempFolder;
using test_support::WriteBytes;

// The message of the InOutError `action` raises.
template <typename Action>
std::string InOutErrorOf(Action&& action) {
  try {
    action();
  } catch (const InOutError& e) {
    return e.what();
  }
  return "(no error)";
}

// A dial line with a long tail: more than one 128-byte piece, each byte telling where it belongs.
std::string LongLine() {
  std::string line = "ATDT0123456789";
  for (int i = 0; i < 300; ++i) line += static_cast<char>('A' + i % 26);
  return line + "\r\n";
}

TEST(PortDevicePathTest, MapsPortNamesToDevices) {
  TempFolder dir;
  const std::string ini = dir.File("pelmora.ini");
  WriteBytes(ini,
             "[Ports]\r\nCOM1=/dev/ttyUSB0\r\ncom4=/dev/ttyACM0\r\nCOM2=\r\nCOM0=/dev/ttyUSB9\r\n");
  const struct {
    const char* name;
    const char* device;
  } cases[] = {
      {"COM1:", "/dev/ttyUSB0"},
      {"com1:", "/dev/ttyUSB0"},
      {"COM01:", "/dev/ttyUSB0"},
      {"COM4:", "/dev/ttyACM0"},  // key written in lower case
      {"COM2:", "/dev/ttyS1"},    // an empty mapping maps nothing
      {"COM3:", "/dev/ttyS2"},
      {"COM10:", "/dev/ttyS9"},
      {"COM0:", ""},  // even though the file maps it
      {"COM-1:", ""},
      {"COMx:", ""},
      {"COM:", ""},
      {"COM1", ""},
      {"COM1:x", ""},
      {" COM1:", ""},
      {"COM+1:", ""},
      {"COM99999999999:", ""},
      {"LPT1:", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PortDevicePath(c.name, ini), c.device) << c.name;
  }
  EXPECT_EQ(PortDevicePath("COM1:", dir.File("missing.ini")), "/dev/ttyS0");
}

TEST(SerialPortTest, SendsBytesUnchangedAndKeepsSpeedFramingAndFlowControl) {
  ModemPty pty;
  TempFolder dir;
  // Output processing on (LF would become CR LF), hang-up off, and settings the port must keep.
  termios before{};
  ASSERT_EQ(tcgetattr(pty.Slave(), &before), 0);
  before.c_oflag |= OPOST | ONLCR;
  before.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  before.c_cflag |= CSTOPB | CRTSCTS;
  before.c_iflag |= IXON;
  cfsetispeed(&before, B2400);
  cfsetospeed(&before, B2400);
  ASSERT_EQ(tcsetattr(pty.Slave(), TCSANOW, &before), 0);
  before = pty.Settings();
  pty.CloseSlave();
  const std::string ini = dir.File("pelmora.ini");
  WriteBytes(ini, "[Ports]\r\nCOM1=" + pty.SlavePath() + "\r\n");

  PortFile port;
  port.Open(PortDevicePath("COM1:", ini));

  const termios during = pty.Settings();
  EXPECT_EQ(during.c_oflag, before.c_oflag & ~static_cast<tcflag_t>(OPOST));
  EXPECT_EQ(during.c_cflag, before.c_cflag | HUPCL);
  EXPECT_EQ(during.c_iflag, before.c_iflag);
  EXPECT_EQ(during.c_lflag,
            before.c_lflag & ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
  EXPECT_EQ(cfgetospeed(&during), cfgetospeed(&before));
  EXPECT_EQ(cfgetispeed(&during), cfgetispeed(&before));

  port.Write("ATDT5551234\r\n");
  EXPECT_EQ(pty.Receive(13), "ATDT5551234\r\n");
  port.Write("\n");
  EXPECT_EQ(pty.Receive(1), "\n");
  const std::string line = LongLine();
  port.Write(line);
  EXPECT_EQ(pty.Receive(line.size()), line);
  EXPECT_TRUE(port.IsOpen());
}

// A fax modem's data hold every byte value. A port nobody set up reads XON/XOFF as flow control
// and CR as LF, and a port set to seven bits with parity strips the eighth: set up for binary data,
// every byte comes through as the modem sent it, while hardware flow control stays as set.
TEST(SerialPortTest, SetForBinaryDataEveryByteComesThroughAsSent) {
  ModemPty pty;
  termios before{};
  ASSERT_EQ(tcgetattr(pty.Slave(), &before), 0);
  before.c_iflag |= IXON | IXOFF | ICRNL | INLCR | ISTRIP | INPCK | BRKINT;
  before.c_cflag = (before.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB | CRTSCTS;
  ASSERT_EQ(tcsetattr(pty.Slave(), TCSANOW, &before), 0);
  pty.CloseSlave();

  PortFile port;
  port.Open(pty.SlavePath());
  port.SetForBinaryData(38400);
  const termios during = pty.Settings();
  EXPECT_EQ(cfgetospeed(&during), B38400);
  EXPECT_EQ(during.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(during.c_cflag & (PARENB | CRTSCTS), static_cast<tcflag_t>(CRTSCTS));

  std::string every_byte;
  for (int value = 0; value < 256; ++value) every_byte += static_cast<char>(value);
  // XOFF first: a port that still took it as flow control would stop short of the rest.
  const std::string sent = "\x13\x10\x03\r\n" + every_byte + every_byte;
  pty.Say(sent);
  std::string received;
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (received.size() < sent.size() && std::chrono::steady_clock::now() < bound) {
    received += port.ReadWithin(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(received, sent);
}

// A modem drops its dialling at any character it receives: its answers must not come back to it.
TEST(SerialPortTest, TheModemsAnswersAreReadAndNeverEchoedBack) {
  ModemPty pty;
  pty.CloseSlave();  // a fresh terminal, echo and line editing on as the system leaves them
  PortFile port;
  port.Open(pty.SlavePath());
  const std::string answer =
      "ATDT5\r\r\nOK\r\n\x04"
      "BUSY\r\n";
  ASSERT_EQ(write(pty.Master(), answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
  std::string heard;
  for (int i = 0; i < 1000 && heard.find("BUSY") == std::string::npos; ++i) {
    heard += port.ReadAvailable();
    poll(nullptr, 0, 10);
  }
  // Line ends may come translated, as the port's input settings are the user's.
  std::erase_if(heard, [](char c) { return c == '\r' || c == '\n'; });
  EXPECT_EQ(heard,
            "ATDT5OK\x04"
            "BUSY")
      << "no line editing: an end-of-file character is data";
  pollfd echoed{pty.Master(), POLLIN, 0};
  EXPECT_EQ(poll(&echoed, 1, 200), 0) << "the line sent back: " << pty.Received();
  port.Close();
}

TEST(SerialPortTest, CloseHangsUpAndReleasesThePort) {
  ModemPty pty;
  pty.CloseSlave();
  PortFile port;
  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE(call);
    port.Open(pty.SlavePath());
    EXPECT_TRUE(pty.Exclusive());
    port.Write("ATDT1\r");
    EXPECT_EQ(pty.Receive(6), "ATDT1\r");

    port.Close();
    EXPECT_FALSE(port.IsOpen());
    pollfd hang_up{pty.Master(), POLLIN, 0};
    EXPECT_EQ(poll(&hang_up, 1, 0), 1);
    EXPECT_TRUE(hang_up.revents & POLLHUP);
    char byte;
    EXPECT_EQ(read(pty.Master(), &byte, 1), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_FALSE(pty.Exclusive());
  }
}

// Another program's open of the port, as this process would see it: a second PortFile.
TEST(SerialPortTest, SecondOpenOfAHeldPortIsDenied) {
  ModemPty pty;
  pty.CloseSlave();
  TempFolder dir;
  const std::string file = dir.File("capture");
  WriteBytes(file, "");
  for (const std::string& device : {pty.SlavePath(), file}) {
    SCOPED_TRACE(device);
    PortFile first;
    first.Open(device);
    PortFile second;
    EXPECT_EQ(InOutErrorOf([&] { second.Open(device); }), "File access denied");
    EXPECT_FALSE(second.IsOpen());

    // The refused open leaves the holder's port as it was.
    first.Write("ATDT2\r");
    if (device == file) {
      EXPECT_EQ(ReadBytes(file), "ATDT2\r");
    } else {
      EXPECT_TRUE(pty.Exclusive());
      EXPECT_EQ(pty.Settings().c_oflag & OPOST, 0u);
      EXPECT_EQ(pty.Receive(6), "ATDT2\r");
    }
    first.Close();
    if (device != file) {
      // Nothing of the refused open still holds the line up.
      pollfd hang_up{pty.Master(), POLLIN, 0};
      EXPECT_EQ(poll(&hang_up, 1, 0), 1);
      EXPECT_TRUE(hang_up.revents & POLLHUP);
    }
    EXPECT_NO_THROW(second.Open(device));
  }
}

TEST(SerialPortTest, OpenFailuresNameTheCause) {
  TempFolder dir;
  const std::string plain_file = dir.File("plain");
  WriteBytes(plain_file, "");
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A mistyped device must not turn into a plain file where the device node belongs, not even
  // through a symbolic link.
  const std::string device_link = dir.File("modem");
  const std::string missing_device = "/dev/pelmora-test-no-such-modem";
  std::filesystem::create_symlink(missing_device, device_link);
  const struct {
    std::string path;
    const char* message;
  } cases[] = {
      {"", "File not found"},
      {dir.File("missing/modem"), "File not found"},
      {missing_device, "File not found"},
      {device_link, "File not found"},
      {plain_file + "/child", "Invalid filename"},
      {fifo, "File not found"},  // nobody reading: no device behind it
      {dir.File(""), "File access denied"},
  };
  for (const auto& c : cases) {
    PortFile port;
    EXPECT_EQ(InOutErrorOf([&] { port.Open(c.path); }), c.message) << c.path;
    EXPECT_FALSE(port.IsOpen());
  }
  EXPECT_FALSE(std::filesystem::exists(missing_device));
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
}

TEST(SerialPortTest, UseOfAPortNotOpenIsError103) {
  PortFile port;
  EXPECT_EQ(InOutErrorOf([&] { port.Close(); }), "I/O error 103");
  EXPECT_EQ(InOutErrorOf([&] { port.Write("ATDT\r"); }), "I/O error 103");

  ModemPty pty;
  pty.CloseSlave();
  port.Open(pty.SlavePath());
  port.Close();
  EXPECT_EQ(InOutErrorOf([&] { port.Close(); }), "I/O error 103");
}

TEST(SerialPortTest, DeviceGoneMidCallIsADeviceFailure) {
  ModemPty pty;
  pty.CloseSlave();
  PortFile port;
  port.Open(pty.SlavePath());
  pty.CloseMaster();
  // Linux answers EIO on a terminal whose other side went away.
  EXPECT_EQ(InOutErrorOf([&] { port.Write("ATDT3\r"); }), "I/O error 31");
  EXPECT_NO_THROW(port.Close());
  EXPECT_FALSE(port.IsOpen());
}

// A mapping to the wrong file must never destroy it: each call's line is added at its end.
TEST(SerialPortTest, PlainFileKeepsItsBytesAndGetsEachCallAppended) {
  TempFolder dir;
  const std::string earlier = dir.File("capture");
  const std::string created = dir.File("new-capture");
  WriteBytes(earlier, "an earlier, longer call's line\r\n");
  const std::string ini = dir.File("pelmora.ini");
  WriteBytes(ini, "[Ports]\r\nCOM2=" + earlier + "\r\nCOM3=" + created + "\r\n");
  const std::string line = LongLine();
  for (const auto& [port_name, file, before] :
       {std::tuple{"COM2:", earlier, std::string("an earlier, longer call's line\r\n")},
        std::tuple{"COM3:", created, std::string()}}) {
    SCOPED_TRACE(port_name);
    for (int call = 0; call < 2; ++call) {
      PortFile port;
      port.Open(PortDevicePath(port_name, ini));
      port.Write("ATDT4\n");
      port.Write(line);
      port.Close();
    }
    EXPECT_EQ(ReadBytes(file), before + "ATDT4\n" + line + "ATDT4\n" + line);
  }
}

// A line stopped by flow control must not hold the window: the write gives up with the serial
// time-out, and the release that follows does not wait for the line either.
TEST(SerialPortTest, WriteToAStoppedLineTimesOutAndReleaseDoesNotWait) {
  ModemPty pty;
  pty.CloseSlave();
  StoppedLine stopped(pty);
  PortFile port;
  port.Open(pty.SlavePath());

  EXPECT_EQ(InOutErrorOf([&] { port.Write(LongLine()); }), "I/O error 1121");
  stopped.Release();
  EXPECT_NO_THROW(port.Close());
  EXPECT_TRUE(pty.HungUp());
}

// Releasing the port right after the write must not throw away what the modem has not read yet.
TEST(SerialPortTest, QuickHangUpKeepsTheWholeLine) {
  ModemPty pty;
  pty.CloseSlave();
  const std::string line = LongLine();
  // The loss depends on the kernel's timing, so it is given many chances to show.
  for (int call = 0; call < 100; ++call) {
    PortFile port;
    port.Open(pty.SlavePath());
    port.Write(line);
    port.Close();
    ASSERT_EQ(pty.Receive(line.size()), line) << "call " << call;
  }
}

TEST(SerialPortTest, ReadsWhatTheModemSentWithoutWaiting) {
  ModemPty pty;
  pty.MakeRaw();
  pty.CloseSlave();
  PortFile port;
  EXPECT_EQ(port.Handle(), -1);
  EXPECT_EQ(port.ReadAvailable(), "");
  port.Open(pty.SlavePath());
  ASSERT_GE(port.Handle(), 0);
  EXPECT_EQ(port.ReadAvailable(), "");  // nothing sent yet: an answer at once, not a wait

  pty.Say("\r\nOK\r\n");
  std::string received;
  for (int i = 0; i < 100 && received.size() < 6; ++i) {
    pollfd ready{port.Handle(), POLLIN, 0};
    if (poll(&ready, 1, 10000) != 1) break;
    received += port.ReadAvailable();
  }
  EXPECT_EQ(received, "\r\nOK\r\n");

  // A line that has hung up reads as the end, which is nothing more rather than an error.
  pty.CloseMaster();
  EXPECT_EQ(port.ReadAvailable(), "");
  port.Close();
  EXPECT_EQ(port.Handle(), -1);
}

// A file or FIFO standing in for the modem must never hand back our own line as an answer.
TEST(SerialPortTest, StandInsForTheModemReadNothingBack) {
  TempFolder dir;
  const std::string file = dir.File("capture");
  WriteBytes(file, "an earlier call's line\r\n");
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  for (const std::string& device : {file, fifo}) {
    SCOPED_TRACE(device);
    PortFile port;
    port.Open(device);
    EXPECT_EQ(port.ReadAvailable(), "");
    port.Write("ATDT6\r\n");
    EXPECT_EQ(port.ReadAvailable(), "");
    port.Close();
  }
  EXPECT_EQ(ReadBytes(file), "an earlier call's line\r\nATDT6\r\n");
  char buffer[16] = {};
  EXPECT_EQ(read(reader, buffer, sizeof buffer), 7);
  EXPECT_STREQ(buffer, "ATDT6\r\n");
  close(reader);
}

TEST(SerialPortTest, FifoWhoseReaderLeftIsABrokenPipe) {
  TempFolder dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  PortFile port;
  port.Open(fifo);
  close(reader);
  // Without care the write's SIGPIPE would end the test program here.
  EXPECT_EQ(InOutErrorOf([&] { port.Write("ATDT5\r"); }), "I/O error 109");
  EXPECT_NO_THROW(port.Close());
}

// The device is opened non-blocking; a device slower than the program must still be waited for
// (within the bound), not fail with "would block".
TEST(SerialPortTest, WriteWaitsForADeviceThatFallsBehind) {
  TempFolder dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_GE(fcntl(reader, F_SETPIPE_SZ, 4096), 4096);
  const int capacity = fcntl(reader, F_GETPIPE_SZ);
  PortFile port;
  port.Open(fifo);

  std::string bytes;
  for (int i = 0; i < 8 * capacity; ++i) bytes += static_cast<char>('0' + i % 10);
  std::atomic<bool> writer_done = false;
  std::string received;
  // Reads only once the FIFO is full, so the writer has had to wait at least once.
  std::thread device([&] {
    int queued = 0;
    while (!writer_done && (ioctl(reader, FIONREAD, &queued) != 0 || queued < capacity)) {
      sched_yield();
    }
    char buffer[4096];
    while (received.size() < bytes.size()) {
      // Only a writer done before this read has left nothing more to come when the FIFO is empty.
      const bool finished = writer_done;
      const ssize_t n = read(reader, buffer, sizeof buffer);
      if (n > 0) {
        received.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EAGAIN || finished) {
        break;
      }
    }
  });
  EXPECT_EQ(InOutErrorOf([&] { port.Write(bytes); }), "(no error)");
  writer_done = true;
  device.join();
  EXPECT_EQ(received, bytes);
  close(reader);
}

// A device that takes a few bytes now and then keeps the write going, yet never past its bound:
// the bound counts from the first wait, not from the last bytes taken, or a modem that trickles
// would hold the window for as long as it pleases.
TEST(SerialPortTest, ADeviceThatTricklesStillTimesOut) {
  TempFolder dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // One page: the writer gets room back each time the device has read a page's worth.
  ASSERT_GE(fcntl(reader, F_SETPIPE_SZ, 4096), 4096);
  PortFile port;
  port.Open(fifo);

  // Far more than the device takes within the bound (five seconds for a line with no speed):
  // read in small bites with a rest between, at under 2 KB a second it needs well over a
  // minute. A busy machine only makes it slower.
  std::string bytes;
  for (int i = 0; i < 160 * 1024; ++i) bytes += static_cast<char>('a' + i % 26);
  std::atomic<bool> writer_done = false;
  std::string received;
  std::thread device([&] {
    char bite[32];
    while (!writer_done) {
      const ssize_t n = read(reader, bite, sizeof bite);
      if (n > 0) received.append(bite, static_cast<std::size_t>(n));
      // The device's own pace, not a wait for anything.
      poll(nullptr, 0, 15);
    }
  });
  EXPECT_EQ(InOutErrorOf([&] { port.Write(bytes); }), "I/O error 1121");
  writer_done = true;
  device.join();
  // The device did take some, in order, before the write gave up.
  EXPECT_GT(received.size(), 0u);
  EXPECT_LT(received.size(), bytes.size());
  EXPECT_EQ(bytes.substr(0, received.size()), received);
  EXPECT_NO_THROW(port.Close());
  close(reader);
}

}  // namespace
}  // namespace pelmora
