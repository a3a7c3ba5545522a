#pragma once
// What a user without root rights is told: a root test run asks in a child that has become
// nobody, since root may open any device and look into every process.

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace pelmora::test_support {

// What `ask` returns in a child running as nobody; asked here when the test does not run as root.
inline std::string AskedAsUser(const std::function<std::string()>& ask) {
  if (::geteuid() != 0) return ask();
  constexpr uid_t kNobody = 65534;
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(2);
    }
    const std::string words = ask();
    const ssize_t written = ::write(pipe_fds[1], words.data(), words.size());
    ::_exit(written == static_cast<ssize_t>(words.size()) ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  std::string words;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) words.append(buffer, n);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the check as nobody failed";
  return words;
}

}  // namespace pelmora::test_support
