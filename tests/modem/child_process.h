#pragma once
// A program run by a test: its standard output and error read together, line by line, and its end
// awaited within a bound, so that a fault fails the test instead of hanging it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace pelmora::test_support {

class ChildProcess {
 public:
  // Starts args[0], looked up in PATH like a shell does. With `separate_errors` its standard error
  // stays the test's own.
  explicit ChildProcess(std::vector<std::string> args, bool separate_errors = false) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (!separate_errors) posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    const int error = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    output_ = out[0];
    if (error != 0) {
      pid_ = -1;
      throw std::runtime_error("cannot start " + args[0]);
    }
  }
  ~ChildProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(output_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of its output; none once the output has ended or nothing came by `deadline`.
  std::optional<std::string> NextLine(std::chrono::steady_clock::time_point deadline) {
    while (true) {
      const auto end = unread_.find('\n');
      if (end != std::string::npos) {
        std::string line = unread_.substr(0, end);
        unread_.erase(0, end + 1);
        return line;
      }
      if (!ReadMore(deadline)) return std::nullopt;
    }
  }

  // Reads its output up to a line holding `text`, which it returns; none if it never came.
  std::optional<std::string> LineWith(const std::string& text, std::chrono::seconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (const auto line = NextLine(deadline)) {
      if (line->find(text) != std::string::npos) return line;
    }
    return std::nullopt;
  }

  // Waits for it to end, reading its output meanwhile; its exit status (a signal's number plus 128
  // when one ended it), none when it still runs after `bound`.
  std::optional<int> Wait(std::chrono::seconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (ReadMore(deadline)) {
    }
    if (pid_ <= 0) return status_;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
      }
      ::usleep(20'000);
    }
    return std::nullopt;
  }

  void Signal(int number) {
    if (pid_ > 0) ::kill(pid_, number);
  }

  // Everything it wrote so far.
  const std::string& Output() const { return all_; }

 private:
  bool ReadMore(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{output_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) != 1) return false;
    char chunk[4096];
    const ssize_t n = ::read(output_, chunk, sizeof chunk);
    if (n <= 0) return false;
    unread_.append(chunk, static_cast<std::size_t>(n));
    all_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int output_ = -1;
  std::optional<int> status_;
  std::string unread_;
  std::string all_;
};

}  // namespace pelmora::test_support
