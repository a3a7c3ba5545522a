#pragma once
// A pseudo-terminal standing in for the modem's serial port. The slave is the device the program
// opens (its path goes in a [Ports] mapping); the master sees what goes out on the line.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace pelmora::test_support {

class ModemPty {
 public:
  ModemPty() {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty failed");
    }
    char name[128];
    if (::ttyname_r(slave_, name, sizeof name) == 0) slave_path_ = name;
  }
  ~ModemPty() {
    CloseSlave();
    CloseMaster();
  }
  ModemPty(const ModemPty&) = delete;
  ModemPty& operator=(const ModemPty&) = delete;

  int Master() const { return master_; }
  int Slave() const { return slave_; }
  const std::string& SlavePath() const { return slave_path_; }

  // Only the port may hold the slave, or closing the port would not hang up the line.
  void CloseSlave() {
    if (slave_ >= 0) ::close(slave_);
    slave_ = -1;
  }
  // The modem going away while the port is open.
  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

  // Raw line settings, as a modem program sets them. Otherwise the slave has a terminal's
  // defaults, as a serial port nobody has set up: whole lines, CR read as LF, and echo.
  void MakeRaw() {
    const int fd =
        slave_ >= 0 ? slave_ : ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings{};
    EXPECT_EQ(::tcgetattr(fd, &settings), 0);
    ::cfmakeraw(&settings);
    EXPECT_EQ(::tcsetattr(fd, TCSANOW, &settings), 0);
    if (fd != slave_) ::close(fd);
  }

  // The modem writing `bytes` to the program.
  void Say(const std::string& bytes) const {
    EXPECT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // The line settings of the slave, which the master reports as well.
  termios Settings() const {
    termios settings{};
    EXPECT_EQ(::tcgetattr(master_, &settings), 0);
    return settings;
  }

  // Reads `count` bytes off the line. They reach the master through the kernel's buffer work, so
  // this waits for them; the limit only turns a fault into a failure instead of a hang.
  std::string Receive(std::size_t count) const {
    std::string received;
    while (received.size() < count) {
      pollfd ready{master_, POLLIN, 0};
      if (::poll(&ready, 1, 10000) <= 0) break;
      char buffer[512];
      const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - received.size()));
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
    return received;
  }

  // What the modem has received so far, without waiting for more.
  std::string Received() const {
    std::string bytes;
    char buffer[512];
    while (true) {
      pollfd ready{master_, POLLIN, 0};
      if (::poll(&ready, 1, 0) <= 0 || !(ready.revents & POLLIN)) break;
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
  }

  // The master sees a hang-up once no one holds the port any more.
  bool HungUp() const {
    pollfd ready{master_, POLLIN, 0};
    return ::poll(&ready, 1, 0) == 1 && (ready.revents & POLLHUP);
  }

  // Whether the port holds the slave in exclusive mode, asked through a descriptor of our own.
  // Only root gets one while it does, so EBUSY answers the question too.
  bool Exclusive() const {
    const int fd = ::open(slave_path_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == EBUSY;
    int exclusive = -1;
    EXPECT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
    ::close(fd);
    return exclusive != 0;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
};

}  // namespace pelmora::test_support
