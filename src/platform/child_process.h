#pragma once
// Another program run as a child: started from an argument vector (never through a shell), its
// standard output and error read through one pipe that the caller can watch, and stopped or
// waited for within a bound.
//
// Contract: only starting raises (Error, when the program cannot be started or the system has no
// pipe or process to spare); reading, waiting and stopping never do. Whatever ends the object,
// a child still running is stopped and its descriptors closed.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/process_id.h"
#include "platform/unique_fd.h"

namespace pelmora {

// Whether this build starts the programs watched while they run (efax, efix), which exist only for
// Linux and the like: on Windows Start() raises. RunWithin and RunForOutput run a program to its
// end on both (the page reader).
#ifdef _WIN32
inline constexpr bool kStartsPrograms = false;
#else
inline constexpr bool kStartsPrograms = true;
#endif

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();  // stops a child that still runs

  enum class Errors { kWithOutput, kDiscarded };

  // Starts argv[0], looked up in PATH, with standard input from /dev/null and its standard error
  // in the output pipe or thrown away. The child gets no other descriptor of ours and ends when
  // this program does. Raises Error when the program cannot be started (most often: it is not
  // installed); the message names it.
  void Start(const std::vector<std::string>& argv, Errors errors = Errors::kWithOutput);

  bool Running() const { return pid_ > 0; }

  // The read end of the child's output, non-blocking; -1 when none.
  int OutputFd() const { return output_.Get(); }

  // Appends what the child has written so far to `into`. Answers false once the output has ended
  // (the child closed it, in practice by ending).
  bool ReadOutput(std::string& into);

  // Waits for the child to end and answers its exit code, or 128 + the signal that ended it; -1
  // when no child runs.
  int Wait();

  // Asks the child to end (SIGTERM), gives it `grace` to do so, then kills it. Returns when it is
  // gone; the descriptors it held, the port among them, are free by then. Nothing when none runs.
  void Stop(std::chrono::milliseconds grace);

 private:
  pid_t pid_ = -1;
  UniqueFd output_;
};

// How a program run by RunWithin went.
struct ProgramRun {
  enum class End { kExited, kTimedOut, kStopped };
  End end = End::kExited;
  int exit_code = -1;  // as Wait() answers it; -1 unless kExited
  std::string output;  // its standard output, as far as it came
};

// Runs argv to its end, stopping it once `limit` has passed or `stop` (a descriptor that turns
// readable, -1 for none) has turned readable. What it writes to standard error is thrown away.
// Raises as Start does.
ProgramRun RunWithin(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                     int stop);

// Runs argv to its end and answers its standard output, or nothing when it fails or takes longer
// than `limit`. Raises as Start does.
std::optional<std::string> RunForOutput(const std::vector<std::string>& argv,
                                        std::chrono::milliseconds limit);

}  // namespace pelmora
