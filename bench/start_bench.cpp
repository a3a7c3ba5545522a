// Benchmark of start and memory: the program and a Qt window of the same build with the main
// window's kinds of widgets (see reference_window.cpp), started in turn on an X server of the
// benchmark's own, each timed from its start to its first window mapped and measured for its peak
// memory; then the memory the program keeps after reading pages. A bare QWidget and a window of one
// label are started beside them, their figures printed for comparison: the label loads a font, as
// the bare window never does. Usage: pelmora_start_bench [ROUNDS]. Exits 1 when a figure is over
// its bound.

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fax_page.h"
#include "private_x_server.h"
#include "session/lookup_log.h"

namespace pelmora::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kStartBound = 1.05;
constexpr double kPeakBound = 1.10;
constexpr double kAfterReadingBound = 1.10;

struct Start {
  double ms = 0;
  long peak_kib = 0;
};

fs::path TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "pelmora-start-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

std::vector<std::string> ChildEnvironment(const std::string& display, const fs::path& home) {
  // The same for both programs, and nothing of the user's desktop: no session bus, no settings.
  std::vector<std::string> env = {"DISPLAY=" + display,
                                  "QT_QPA_PLATFORM=xcb",
                                  "HOME=" + home.string(),
                                  "XDG_CONFIG_HOME=" + (home / "config").string(),
                                  "XDG_DATA_HOME=" + (home / "data").string(),
                                  "XDG_CACHE_HOME=" + (home / "cache").string(),
                                  "XDG_RUNTIME_DIR=" + home.string()};
  for (const char* kept : {"PATH", "LANG", "LC_ALL"}) {
    if (const char* value = std::getenv(kept)) env.push_back(std::string(kept) + "=" + value);
  }
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// One start: from the spawn to the first window mapped; then the window is closed as its user
// would close it, and the peak memory is the whole run's.
Start StartOnce(std::vector<std::string> args, std::vector<std::string> env, MapWatch& watch) {
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  watch.Drain();
  const Clock::time_point began = Clock::now();
  pid_t child = -1;
  if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
    throw std::runtime_error("cannot start " + args[0]);
  }
  const xcb_window_t window = watch.NextMapped(child, began + std::chrono::seconds(30));
  const Clock::time_point mapped = Clock::now();
  if (window != 0) watch.AskToClose(window);
  int status = 0;
  rusage usage{};
  const Clock::time_point give_up = Clock::now() + std::chrono::seconds(10);
  while (::wait4(child, &status, WNOHANG, &usage) == 0) {
    if (Clock::now() >= give_up) ::kill(child, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (window == 0) throw std::runtime_error(args[0] + " showed no window");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(args[0] + " did not end well after its window was closed");
  }
  return {std::chrono::duration<double, std::milli>(mapped - began).count(), usage.ru_maxrss};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Fastest(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

bool Held(const char* label, double ratio, double bound) {
  const bool met = ratio <= bound;
  std::printf("  %-58s %6.3f  (target at most %.2f: %s)\n", label, ratio, bound,
              met ? "met" : "NOT met");
  return met;
}

long ResidentKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  throw std::runtime_error("no VmRSS");
}

// The program's own path of a page received: the lookup log writes it into the history and has it
// read by the page reader beside this benchmark, as the fax window has it done. The program keeps
// nothing of the reading but its text.
bool PagesLeaveMemoryAsItWas(const fs::path& folder, const fs::path& reader) {
  const std::string page = (folder / "page.001").string();
  faxsim::WriteTiff({faxsim::AnswerPage("ABC123")}, page);
  LookupLog log((folder / "history.sqlite").string());
  log.ReadPagesWith(PageReader{reader.string()});
  log.CallDialled("ABC123", "212223123");
  log.CallEnded("OK");
  log.ReceptionStarted();
  const long before = ResidentKib();
  constexpr int kPages = 5;
  std::size_t read = 0;
  for (int n = 0; n < kPages; ++n) {
    const PageReading& reading = log.PageArrived(page);
    pollfd done{reading.DoneFd(), POLLIN, 0};
    while (::poll(&done, 1, -1) != 1) {
    }
    read += log.PageRead(reading).text.size();
  }
  const long after = ResidentKib();
  if (read == 0) throw std::runtime_error("the page reader read nothing from the pages");
  std::printf(
      "\nThe program's memory around reading %d pages (resident, the page reader apart):\n"
      "  before %ld KiB, after %ld KiB\n",
      kPages, before, after);
  return Held("after / before", static_cast<double>(after) / static_cast<double>(before),
              kAfterReadingBound);
}

// A program started in turn with the others, and what its starts gave.
struct Started {
  const char* name;
  std::vector<std::string> args;
  std::vector<double> ms;
  std::vector<double> kib;
};

int Run(int rounds) {
  const fs::path here = fs::canonical("/proc/self/exe").parent_path();
  const std::string program = (here / "pelmora").string();
  const std::string reference = (here / "pelmora_reference_window").string();
  const fs::path folder = TempFolder();
  const std::string settings = (folder / "pelmora.ini").string();
  // Every value filled in: no first-start box comes before the window.
  std::ofstream(settings, std::ios::binary)
      << "[Config]\r\nComPort=1\r\nWaitTime=1\r\nFaxNr=08123456\r\nNrTBilReg=0771252525\r\n"
         "AutoHangUp=1\r\nAutoHangUpSek=30\r\n";

  bool met = true;
  {
    const PrivateXServer server;
    MapWatch watch(server.Display());
    const std::vector<std::string> env = ChildEnvironment(server.Display(), folder);
    Started bare{"bare window", {reference}, {}, {}};
    Started label{"one label", {reference, "--label"}, {}, {}};
    Started widgets{"reference", {reference, "--widgets"}, {}, {}};
    Started pelmora{"pelmora", {program, "--settings", settings}, {}, {}};
    Started* const all[] = {&bare, &label, &widgets, &pelmora};
    // A start of each first, unmeasured: all find the libraries and fonts in the page cache.
    for (Started* started : all) StartOnce(started->args, env, watch);
    std::printf(
        "Start to window mapped and peak memory, %d rounds on %s; the reference is a window with\n"
        "the main window's kinds of widgets (a menu bar with one menu, a label, a masked line "
        "edit,\na push button):\n",
        rounds, server.Display().c_str());
    for (int round = 1; round <= rounds; ++round) {
      std::printf("  round %2d:", round);
      for (Started* started : all) {
        const Start s = StartOnce(started->args, env, watch);
        started->ms.push_back(s.ms);
        started->kib.push_back(static_cast<double>(s.peak_kib));
        std::printf("  %s %6.1f ms %6ld KiB", started->name, s.ms, s.peak_kib);
      }
      std::printf("\n");
    }
    std::printf("  median:  ");
    for (const Started* started : all) {
      std::printf("  %s %6.1f ms %6.0f KiB", started->name, Median(started->ms),
                  Median(started->kib));
    }
    std::printf(
        "\n\nRatios (start: fastest of each, as other work on the machine only slows a "
        "start; memory: medians):\n");
    for (const Started* other : {&bare, &label}) {
      const std::string start = std::string("start to window mapped / ") + other->name;
      const std::string peak = std::string("peak memory / ") + other->name;
      std::printf("  %-58s %6.3f\n", start.c_str(), Fastest(pelmora.ms) / Fastest(other->ms));
      std::printf("  %-58s %6.3f\n", peak.c_str(), Median(pelmora.kib) / Median(other->kib));
    }
    met &= Held("start to window mapped / reference", Fastest(pelmora.ms) / Fastest(widgets.ms),
                kStartBound);
    met &= Held("peak memory / reference", Median(pelmora.kib) / Median(widgets.kib), kPeakBound);
  }
  met &= PagesLeaveMemoryAsItWas(folder, here / "pelmora-read-page");
  fs::remove_all(folder);
  return met ? 0 : 1;
}

}  // namespace
}  // namespace pelmora::bench

int main(int argc, char** argv) {
  try {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
    return pelmora::bench::Run(std::max(rounds, 1));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pelmora_start_bench: %s\n", error.what());
    return 2;
  }
}
