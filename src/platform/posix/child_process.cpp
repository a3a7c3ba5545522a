/*
 * Runs another program as a child with its output on a pipe, and collects that output and an exit
 * code. Start forks and then waits to learn whether exec worked; ReadOutput drains the pipe
 * without blocking, Wait reaps a child that ends by itself and Stop ends one early. RunWithin
 * strings these together under a time limit and a stop descriptor, and RunForOutput keeps only the
 * output of a run that exited with 0. Both Wait and Stop set pid_ to -1 once they are done with
 * the child.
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
#include <utility>

#include "platform/errors.h"

namespace pelmora {
namespace {

using Clock = std::chrono::steady_clock;

// Death by a signal becomes 128 plus the signal number, as shells report it: SIGKILL (9) gives
// 137.
int ExitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 255;
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (Running()) Stop(std::chrono::milliseconds(0));
}

void ChildProcess::Start(const std::vector<std::string>& argv, Errors errors) {
  if (Running()) Stop(std::chrono::milliseconds(0));
  output_.Reset();

  // Built before the fork, since push_back allocates and that is not allowed between fork and
  // exec. The pointers borrow argv's strings, which execvp does not change.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw Error("pipe: " + std::string(std::strerror(errno)));
  UniqueFd output_read(ends[0]);
  UniqueFd output_write(ends[1]);
  // Carries errno back when exec fails; closes by itself when exec works.
  if (::pipe2(ends, O_CLOEXEC) != 0) throw Error("pipe: " + std::string(std::strerror(errno)));
  UniqueFd exec_failure_read(ends[0]);
  UniqueFd exec_failure_write(ends[1]);
  UniqueFd null_device(::open("/dev/null", O_RDWR | O_CLOEXEC));
  const pid_t parent = ::getpid();

  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec; the owners above are never destroyed here.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // A parent that died before prctl took effect would never trigger the death signal; a changed
    // parent number shows that case.
    if (::getppid() != parent) ::_exit(127);
    if (null_device.IsOpen()) ::dup2(null_device.Get(), 0);
    ::dup2(output_write.Get(), 1);
    ::dup2(errors == Errors::kWithOutput || !null_device.IsOpen() ? output_write.Get()
                                                                  : null_device.Get(),
           2);
    // The child must not hold our other descriptors: a port or a pseudo-terminal left open in it
    // would keep the line from hanging up when we close it.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execvp(args[0], args.data());
    const int error = errno;
    [[maybe_unused]] const ssize_t ignored =
        ::write(exec_failure_write.Get(), &error, sizeof error);
    ::_exit(127);
  }
  // Saved at once, because the closes below may change errno.
  const int fork_error = errno;
  // Only the child writes into these; holding them here would keep the read ends from ending.
  output_write.Reset();
  exec_failure_write.Reset();
  null_device.Reset();
  if (pid < 0) throw Error("fork: " + std::string(std::strerror(fork_error)));

  int exec_error = 0;
  ssize_t got;
  do {
    // Blocks until exec closes the child's write end, which reads as 0 bytes, or until the child
    // sends its errno.
    got = ::read(exec_failure_read.Get(), &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  exec_failure_read.Reset();
  if (got == static_cast<ssize_t>(sizeof exec_error)) {
    // The child is already on its way out and pid_ is not set yet, so it has to be reaped here or
    // it would stay a zombie.
    int status = 0;
    ::waitpid(pid, &status, 0);
    throw Error("Programmet " + argv[0] + " kunde inte startas: " + std::strerror(exec_error));
  }

  ::fcntl(output_read.Get(), F_SETFL, ::fcntl(output_read.Get(), F_GETFL) | O_NONBLOCK);
  // Stored only once exec has worked, so a throw above leaves no child for Wait or Stop to act on.
  pid_ = pid;
  output_ = std::move(output_read);
}

// Appends whatever the pipe holds now. True means it is empty but still open, so call again later;
// false means it has ended, failed or was not open.
bool ChildProcess::ReadOutput(std::string& into) {
  if (!output_.IsOpen()) return false;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(output_.Get(), buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    output_.Reset();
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

// Asks with SIGTERM, looks every 10 ms whether the child has gone, and sends SIGKILL once the
// grace is over. With a grace of 0 the SIGKILL follows at once unless the child has already ended.
void ChildProcess::Stop(std::chrono::milliseconds grace) {
  if (!Running()) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + grace;
  int status = 0;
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
  output_.Reset();
}

ProgramRun RunWithin(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                     int stop) {
  ChildProcess child;
  child.Start(argv, ChildProcess::Errors::kDiscarded);
  const auto deadline = Clock::now() + limit;
  ProgramRun run;
  while (child.ReadOutput(run.output)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      child.Stop(std::chrono::milliseconds(0));
      run.end = ProgramRun::End::kTimedOut;
      return run;
    }
    // A negative stop is left out of the poll, so its revents keeps the 0 set here and the check
    // below fails.
    pollfd ready[2] = {{child.OutputFd(), POLLIN, 0}, {stop, POLLIN, 0}};
    ::poll(ready, stop >= 0 ? 2 : 1, static_cast<int>(left));
    if (ready[1].revents & POLLIN) {
      child.Stop(std::chrono::milliseconds(0));
      run.end = ProgramRun::End::kStopped;
      return run;
    }
  }
  run.exit_code = child.Wait();
  return run;
}

std::optional<std::string> RunForOutput(const std::vector<std::string>& argv,
                                        std::chrono::milliseconds limit) {
  ProgramRun run = RunWithin(argv, limit, -1);
  if (run.end != ProgramRun::End::kExited || run.exit_code != 0) return std::nullopt;
  // A member of a local is not moved implicitly on return, so without std::move the output would
  // be copied.
  return std::move(run.output);
}

}  // namespace pelmora
