#pragma once
// A device every process on the system shares, such as /dev/full: the program refuses a line that
// another process has open, so the tests that dial it, run side by side, take turns with it.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace pelmora::test_support {

class DeviceTurn {
 public:
  // Waits until no other test holds `device`'s turn.
  explicit DeviceTurn(std::string device) {
    for (char& c : device) {
      if (c == '/') c = '_';
    }
    const std::string name =
        (std::filesystem::temp_directory_path() / ("pelmora-test-turn" + device)).string();
    // Read-only: a test run as nobody shares the file root made.
    fd_ = ::open(name.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~DeviceTurn() {
    if (fd_ >= 0) ::close(fd_);
  }
  DeviceTurn(const DeviceTurn&) = delete;
  DeviceTurn& operator=(const DeviceTurn&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace pelmora::test_support
