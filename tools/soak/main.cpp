// pelmora-soak: 1,000 calls that the simulated modem answers BUSY and 100 fax receptions started
// and stopped, one after another in one process, through the session the windows use. It prints
// what the process holds at the start, after a warm-up and at the end, and fails when anything
// grew: descriptors, child processes and lock files must come back to what they were, the heap to
// within a small margin.

#include <poll.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.h"
#include "platform/line_lock.h"
#include "process_figures.h"
#include "quiet_call.h"
#include "session/session.h"

namespace pelmora::soak {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kCalls = 1000;
constexpr int kReceptions = 100;
// The first calls and receptions size what later ones reuse (buffers, SQLite's statements and
// cache); the figures that must not grow are taken after them.
constexpr int kWarmUpCalls = 50;
constexpr int kWarmUpReceptions = 5;
// What the heap besides SQLite may grow by after the warm-up: the allocator's bookkeeping for
// blocks that move about, a few KiB; a leak of even a hundred bytes a call is 100 KiB.
constexpr std::size_t kHeapMargin = 32 * 1024;
// SQLite's page cache grows with the history file, which takes every lookup, up to its limit
// (cache_size, 2,000 KiB by default); the schema and statements come on top.
constexpr std::size_t kSqliteLimit = 3 * 1024 * 1024;
// Any one step a modem and efax take in well under a second; the whole run in about two minutes.
constexpr auto kStepLimit = 10s;
constexpr auto kRunLimit = 8min;

class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Boxes counted, the last one kept: a record of every box would itself grow.
class CountingBoxes : public MessageBoxes {
 public:
  MessageAnswer Show(std::string_view, std::string_view text, MessageIcon,
                     MessageButtons) override {
    ++shown;
    last.assign(text);
    return MessageAnswer::Ok;
  }
  int shown = 0;
  std::string last;
};

class LastStateView : public FaxReceiverView {
 public:
  void ShowState(std::string_view text) override { state.assign(text); }
  void ShowPage(const std::string&) override {}
  void ShowFailure(std::string_view text) override { state.assign(text); }
  std::string state;
};

// The simulated modem as a child, its report read as it comes so that its pipe never fills.
class Modem {
 public:
  explicit Modem(const std::string& port_file) {
    modem_.Start({PELMORA_MODEM, "--reply", "BUSY", "--after", "0", "--port-file", port_file});
  }
  int OutputFd() const { return modem_.OutputFd(); }
  // Takes in what the modem has said; counts the commands it was sent.
  void Read() {
    if (!modem_.ReadOutput(report_)) throw Failure("the simulated modem ended");
    std::size_t end;
    while ((end = report_.find('\n')) != std::string::npos) {
      if (report_.starts_with("Command: ")) ++commands_;
      report_.erase(0, end + 1);
    }
  }
  long Commands() const { return commands_; }
  void Stop() { modem_.Stop(1s); }

 private:
  ChildProcess modem_;
  std::string report_;
  long commands_ = 0;
};

class Run {
 public:
  Run() : started_(Clock::now()) {}

  // Waits until `done` is true, watching `fd` (or the modem only, for -1) and reading the modem;
  // fails with `what` after kStepLimit or once the run has taken kRunLimit.
  template <typename Done>
  void WaitUntil(Modem& modem, int fd, Done&& done, const std::string& what) {
    const Clock::time_point deadline = Clock::now() + kStepLimit;
    while (!done()) {
      const Clock::time_point now = Clock::now();
      if (now > deadline || now - started_ > kRunLimit) throw Failure("no end in time: " + what);
      pollfd fds[2] = {{modem.OutputFd(), POLLIN, 0}, {fd, POLLIN, 0}};
      ::poll(fds, fd >= 0 ? 2 : 1, 100);
      if (fds[0].revents != 0) modem.Read();
    }
  }

  double Seconds() const { return std::chrono::duration<double>(Clock::now() - started_).count(); }

 private:
  Clock::time_point started_;
};

std::string ReadPortFile(const std::string& path) {
  std::ifstream in(path);
  std::string port;
  std::getline(in, port);
  return port;
}

void Calls(Run& run, Modem& modem, Session& session, int count) {
  test_support::QuietControls controls;
  CountingBoxes boxes;
  CallControl& call = session.AttachCall(controls, boxes);
  for (int i = 0; i < count; ++i) {
    call.ButtonPress();
    if (!call.Calling()) throw Failure("a call did not start: " + boxes.last);
    run.WaitUntil(
        modem, controls.watched,
        [&] {
          if (controls.watched >= 0) {
            pollfd port{controls.watched, POLLIN, 0};
            if (::poll(&port, 1, 0) > 0) call.PortReadable();
          }
          return !call.Calling();
        },
        "a call the modem answers BUSY");
    if (boxes.shown != i + 1 || boxes.last.find("BUSY") == std::string::npos) {
      throw Failure("a call ended otherwise than BUSY: " + boxes.last);
    }
  }
  session.DetachCall(controls);
}

void Receptions(Run& run, Modem& modem, Session& session, int count) {
  LastStateView view;
  session.AttachReception(view);
  for (int i = 0; i < count; ++i) {
    if (const std::string refusal = session.ReserveLineForReception(); !refusal.empty()) {
      throw Failure("the reception did not get the line: " + refusal);
    }
    const long commands = modem.Commands();
    session.StartReception();
    // Stopped once efax has opened the port and is talking to the modem.
    run.WaitUntil(
        modem, session.Reception().OutputFd(),
        [&] {
          if (session.Receiving()) session.Reception().ReadOutput();
          if (!session.Receiving()) throw Failure("efax ended by itself: " + view.state);
          return modem.Commands() > commands;
        },
        "efax setting up the modem");
    session.StopReception();
  }
  session.DetachReception(view);
}

// Fails unless each figure of `end` is within what `start` allows.
void Compare(const ProcessFigures& start, const ProcessFigures& end, std::size_t heap_margin,
             std::vector<std::string>& growth) {
  const auto check = [&growth](const char* what, std::size_t before, std::size_t after,
                               std::size_t margin) {
    if (after > before + margin) {
      growth.push_back(std::string(what) + " grew from " + std::to_string(before) + " to " +
                       std::to_string(after));
    }
  };
  check("descriptors", start.descriptors, end.descriptors, 0);
  check("child processes", start.children, end.children, 0);
  check("lock files", start.lock_files, end.lock_files, 0);
  check("the heap besides SQLite", start.heap, end.heap, heap_margin);
}

int Soak() {
  char pattern[] = "/tmp/pelmora-soak-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw Failure("no temporary folder");
  const std::filesystem::path folder = pattern;
  struct Remove {
    std::filesystem::path path;
    ~Remove() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } remove{folder};
  // The history and the fax folder go in the soak's folder, not the user's.
  ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
  const std::string lock_folder = (folder / "lock").string();
  std::filesystem::create_directory(lock_folder);

  Run run;
  std::printf("%d calls answered BUSY and %d receptions started and stopped, in one process\n",
              kCalls, kReceptions);
  // Before the modem, its port and so the name of its lock are unknown: the figures before and
  // after count the soak's own lock folder alone.
  const ProcessFigures before = Measure(lock_folder, "");
  std::printf("start:   %s\n", Describe(before).c_str());

  const std::string port_file = (folder / "port").string();
  std::string lock_name;
  ProcessFigures warm;
  ProcessFigures end;
  {
    Modem modem(port_file);
    run.WaitUntil(
        modem, -1, [&] { return std::filesystem::exists(port_file); },
        "the simulated modem's port");
    const std::string port = ReadPortFile(port_file);
    lock_name = LockFileName(port);
    std::ofstream(folder / "pelmora.ini")
        << "[Config]\r\nComPort=1\r\nFaxNr=08123456\r\n[Ports]\r\nCOM1=" << port << "\r\n";

    Session session((folder / "pelmora.ini").string(), lock_folder);
    session.LoadSettings();
    session.Keys().Convert("ABC123");

    Calls(run, modem, session, kWarmUpCalls);
    Receptions(run, modem, session, kWarmUpReceptions);
    warm = Measure(lock_folder, lock_name);
    std::printf("warm:    %s (after %d calls and %d receptions, %.1f s)\n", Describe(warm).c_str(),
                kWarmUpCalls, kWarmUpReceptions, run.Seconds());

    Calls(run, modem, session, kCalls - kWarmUpCalls);
    std::printf("calls:   %s (after all %d calls, %.1f s)\n",
                Describe(Measure(lock_folder, lock_name)).c_str(), kCalls, run.Seconds());
    Receptions(run, modem, session, kReceptions - kWarmUpReceptions);
    end = Measure(lock_folder, lock_name);
    std::printf("end:     %s (after all %d receptions, %.1f s)\n", Describe(end).c_str(),
                kReceptions, run.Seconds());
    modem.Stop();
  }
  const ProcessFigures after = Measure(lock_folder, "");
  std::printf("after:   %s (the session and the modem gone)\n", Describe(after).c_str());

  std::vector<std::string> growth;
  Compare(warm, end, kHeapMargin, growth);
  if (end.sqlite > kSqliteLimit) {
    growth.push_back("SQLite holds " + std::to_string(end.sqlite) + " bytes");
  }
  // With the session and the modem gone, nothing they held may stay.
  Compare(before, after, SIZE_MAX / 2, growth);
  for (const std::string& grown : growth) std::printf("FAILED: %s\n", grown.c_str());
  if (!growth.empty()) return 1;
  std::printf("passed: nothing grew (the heap may grow by %zu KiB after the warm-up)\n",
              kHeapMargin / 1024);
  return 0;
}

}  // namespace
}  // namespace pelmora::soak

int main() {
  // Each figure shows as it is taken, also through a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  try {
    return pelmora::soak::Soak();
  } catch (const std::exception& error) {
    std::printf("FAILED: %s\n", error.what());
    return 1;
  }
}
