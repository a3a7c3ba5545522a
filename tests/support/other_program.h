#pragma once
// Another program on the machine, as far as the modem line can tell: a process of its own with a
// name /proc reports. Forked from the test and killed when it goes.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

namespace pelmora::test_support {

class OtherProgram {
 public:
  // Named `name` (15 characters at most, as the kernel keeps them). `work` runs in the child
  // before it waits to be killed; it must only make system calls. Returns once it has run, while
  // `then`, when given, goes on in the child before the wait.
  explicit OtherProgram(
      const char* name, const std::function<void()>& work = [] {},
      const std::function<void()>& then = [] {}) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      // A program of its own holds none of the test's descriptors: an inherited modem line would
      // count as that program having the line open.
      for (int fd = 3; fd < 1024; ++fd) {
        if (fd != ready[1]) ::close(fd);
      }
      ::prctl(PR_SET_NAME, name);
      work();
      if (::write(ready[1], "x", 1) != 1) ::_exit(1);
      then();
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    const bool started = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!started) throw std::runtime_error("the other program did not start");
  }
  ~OtherProgram() { Kill(); }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;

  pid_t Pid() const { return pid_; }

  // Ends it at once, as a crash would: nothing it holds is tidied up.
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// A process number that no process has: one of a child that has ended and been reaped.
inline pid_t GonePid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// A lock file's text as serial programs write it: the number in ten characters and a newline.
inline std::string HdbLock(pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

}  // namespace pelmora::test_support
