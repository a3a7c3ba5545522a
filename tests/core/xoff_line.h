#pragma once
// Flow control on the modem's pseudo-terminal: the modem sends XOFF and the line takes no more
// bytes until it sends XON, as a modem whose buffer is full would.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "modem_pty.h"

namespace pelmora::test_support {

class StoppedLine {
 public:
  // Stops the line's output. A descriptor of our own on the slave watches for the stop to take
  // effect (the master's XOFF is handled by the kernel a moment later); it stays open until
  // Release(), so the port, opened meanwhile, keeps the same terminal state.
  explicit StoppedLine(ModemPty& pty) : pty_(pty) {
    probe_ = ::open(pty.SlavePath().c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(probe_, 0);
    termios settings{};
    EXPECT_EQ(::tcgetattr(probe_, &settings), 0);
    settings.c_iflag |= IXON;
    EXPECT_EQ(::tcsetattr(probe_, TCSANOW, &settings), 0);
    EXPECT_EQ(::write(pty.Master(), "\x13", 1), 1);
    // Probe bytes that still get through go out before the stop; they are read away below.
    bool stopped = false;
    for (int attempt = 0; attempt < 5000 && !stopped; ++attempt) {
      stopped = ::write(probe_, "", 1) < 0 && errno == EAGAIN;
      if (!stopped) ::poll(nullptr, 0, 1);
    }
    EXPECT_TRUE(stopped) << "XOFF did not stop the line";
    pty.Received();
    // Should a write wait without bound, XON after a long while lets it finish, so the test
    // fails rather than hangs.
    watchdog_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      if (!released_changed_.wait_for(lock, std::chrono::seconds(60),
                                      [this] { return released_; })) {
        Resume();
      }
    });
  }
  ~StoppedLine() { Release(); }
  StoppedLine(const StoppedLine&) = delete;
  StoppedLine& operator=(const StoppedLine&) = delete;

  // Lets go of our descriptor, so the port alone holds the slave and its close hangs up; the line
  // stays stopped.
  void Release() {
    if (watchdog_.joinable()) {
      {
        const std::lock_guard lock(mutex_);
        released_ = true;
      }
      released_changed_.notify_one();
      watchdog_.join();
    }
    if (probe_ >= 0) ::close(probe_);
    probe_ = -1;
  }

  // The modem sends XON: the line moves again.
  void Resume() { EXPECT_EQ(::write(pty_.Master(), "\x11", 1), 1); }

 private:
  ModemPty& pty_;
  int probe_ = -1;
  std::mutex mutex_;
  std::condition_variable released_changed_;
  bool released_ = false;
  std::thread watchdog_;
};

}  // namespace pelmora::test_support
