/*
 * Runs another program through fork and exec, collects its output from a non-blocking pipe and
 * reaps it. Start() leaves the child's pid and the pipe's read end behind; ReadOutput() drains the
 * pipe as it fills, and Wait() or Stop() collects the child and resets the pid that Running()
 * tests. Wait() leaves the pipe open, whereas Stop() closes it too. RunForOutput() combines these
 * steps under one deadline.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/errors.h"

namespace pelmora {
namespace {

using Clock = std::chrono::steady_clock;

// Folds both ways of ending into one number, as shells do: exit 3 gives 3, while death by SIGKILL
// (9) gives 128 + 9 = 137.
int ExitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 255;
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (Running()) Stop(std::chrono::milliseconds(0));
  CloseOutput();
}

void ChildProcess::Start(const std::vector<std::string>& argv, Errors errors) {
  if (Running()) Stop(std::chrono::milliseconds(0));
  CloseOutput();

  // Built before the fork, since allocating memory in the child is not async-signal-safe. The
  // pointers borrow from argv, and execvp needs the closing null.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  int output[2];
  int exec_failure[2];  // carries errno back when exec fails; closes by itself when exec works
  if (::pipe2(output, O_CLOEXEC) != 0) throw Error("pipe: " + std::string(std::strerror(errno)));
  if (::pipe2(exec_failure, O_CLOEXEC) != 0) {
    ::close(output[0]);
    ::close(output[1]);
    throw Error("pipe: " + std::string(std::strerror(errno)));
  }
  const int null_device = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t parent = ::getpid();

  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, its death signal will never come; a changed
    // parent pid reveals that, and the child quits.
    if (::getppid() != parent) ::_exit(127);
    if (null_device >= 0) ::dup2(null_device, 0);
    ::dup2(output[1], 1);
    ::dup2(errors == Errors::kWithOutput || null_device < 0 ? output[1] : null_device, 2);
    // The child must not hold our other descriptors: a port or a pseudo-terminal left open in it
    // would keep the line from hanging up when we close it.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execvp(args[0], args.data());
    const int error = errno;
    [[maybe_unused]] const ssize_t ignored = ::write(exec_failure[1], &error, sizeof error);
    ::_exit(127);
  }
  // Saved at once, because the close calls below may overwrite errno before the error is raised.
  const int fork_error = errno;
  ::close(output[1]);
  ::close(exec_failure[1]);
  if (null_device >= 0) ::close(null_device);
  if (pid < 0) {
    ::close(output[0]);
    ::close(exec_failure[0]);
    throw Error("fork: " + std::string(std::strerror(fork_error)));
  }

  // This read blocks until the exec is decided: success closes the last write end and gives 0
  // bytes, failure delivers the child's errno. The parent must have closed its own write end
  // first, or the read would never end.
  int exec_error = 0;
  ssize_t got;
  do {
    got = ::read(exec_failure[0], &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  ::close(exec_failure[0]);
  // The child exits right after reporting, so it is reaped here and pid_ is never set for it.
  if (got == static_cast<ssize_t>(sizeof exec_error)) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(output[0]);
    throw Error("Programmet " + argv[0] + " kunde inte startas: " + std::strerror(exec_error));
  }

  ::fcntl(output[0], F_SETFL, ::fcntl(output[0], F_GETFL) | O_NONBLOCK);
  pid_ = pid;
  output_ = output[0];
}

bool ChildProcess::ReadOutput(std::string& into) {
  if (output_ < 0) return false;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(output_, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The pipe is empty for now but still open, so the caller should poll and come back.
    if (n < 0 && errno == EAGAIN) return true;
    CloseOutput();
    return false;
  }
}

int ChildProcess::Wait() {
  if (!Running()) return -1;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return ExitCode(status);
}

void ChildProcess::Stop(std::chrono::milliseconds grace) {
  if (!Running()) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + grace;
  int status = 0;
  // A result of 0 means the child still runs. It is checked every 10 ms, so with a grace of 0
  // SIGKILL follows SIGTERM almost at once.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  CloseOutput();
}

void ChildProcess::CloseOutput() {
  if (output_ >= 0) ::close(output_);
  output_ = -1;
}

std::optional<std::string> RunForOutput(const std::vector<std::string>& argv,
                                        std::chrono::milliseconds limit) {
  ChildProcess child;
  child.Start(argv, ChildProcess::Errors::kDiscarded);
  const auto deadline = Clock::now() + limit;
  std::string output;
  while (child.ReadOutput(output)) {
    // Recomputed each round, so a child that keeps writing cannot extend the limit. The cast drops
    // fractions: 0.9 ms left counts as 0 and ends the run.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;  // the child is stopped as it goes out of scope
    pollfd ready{child.OutputFd(), POLLIN, 0};
    ::poll(&ready, 1, static_cast<int>(left));
  }
  if (child.Wait() != 0) return std::nullopt;
  return output;
}

}  // namespace pelmora
