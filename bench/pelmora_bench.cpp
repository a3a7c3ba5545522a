// Benchmarks: the keypad conversion per keystroke; LoadSettings beside one plain read and one
// read-and-parse of the same file; a call from the button press to the modem's last byte on a
// pseudo-terminal beside a bare open-and-write; the text of one received page. The ratios and
// bounds the program is held to come last.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "call/call_control.h"
#include "call/dial_command.h"
#include "call/keypad.h"
#include "fax_page.h"
#include "line/modem_line.h"
#include "page_reader/page_recognition.h"
#include "platform/ini_profile.h"
#include "repeated.h"
#include "settings/settings.h"

namespace pelmora {
namespace {

using bench::Repeated;

// ---------------------------------------------------------------------------------------------
// Keypad

void BM_KeypadKeystroke(benchmark::State& state) {
  Keypad keypad;
  keypad.BuildTable();
  const std::string typed[] = {"A", "AB", "ABC", "ABC1", "ABC12", "ABC123"};
  std::size_t keystroke = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(keypad.Convert(typed[keystroke]));
    keystroke = (keystroke + 1) % std::size(typed);
  }
}
BENCHMARK(BM_KeypadKeystroke)->Apply(Repeated);

// ---------------------------------------------------------------------------------------------
// Settings files

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "pelmora-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return std::filesystem::path(pattern);
  }();
  return folder;
}

constexpr std::string_view kConfig =
    "[Config]\r\nComPort=1\r\nWaitTime=1\r\nFaxNr=08123456\r\nNrTBilReg=0771252525\r\n"
    "AutoHangUp=1\r\nAutoHangUpSek=30\r\n";

// A settings file of `bytes` bytes whose [Config] comes last, after sections of other keys and
// comments, so that every pass has to scan all of it. With `inside` the filler is unknown keys
// inside [Config] instead, after its six keys.
const std::string& SettingsFile(std::size_t bytes, bool inside) {
  static std::map<std::pair<std::size_t, bool>, std::string> files;
  std::string& path = files[{bytes, inside}];
  if (!path.empty()) return path;
  path = (Folder() / ("s" + std::to_string(bytes) + (inside ? "i" : "o") + ".ini")).string();
  std::string text = inside ? std::string(kConfig) : "";
  for (int n = 0; text.size() < bytes; ++n) {
    if (!inside && n % 20 == 0) text += "[Section" + std::to_string(n) + "]\r\n";
    text += n % 5 == 0 ? "; a comment about the modem\r\n"
                       : "Key" + std::to_string(n) + " = a value of some length\r\n";
  }
  if (!inside) text += kConfig;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::size_t Size(const benchmark::State& state) {
  return static_cast<std::size_t>(state.range(0));
}

void BM_PlainRead(benchmark::State& state) {
  const std::string& path = SettingsFile(Size(state), false);
  std::string text;
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(fd, &st);
    text.resize(static_cast<std::size_t>(st.st_size));
    benchmark::DoNotOptimize(::read(fd, text.data(), text.size()));
    ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Size(state)));
}

// One read of the file and one scan of it: looking up a key that is not there.
void BM_ReadAndParse(benchmark::State& state) {
  const std::string& path = SettingsFile(Size(state), state.range(1) != 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReadProfileString("Config", "NoSuchKey", "", 2048, path));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Size(state)));
}

void BM_LoadSettings(benchmark::State& state) {
  const std::string& path = SettingsFile(Size(state), state.range(1) != 0);
  CallSettings settings;
  for (auto _ : state) {
    LoadSettings(path, settings);
    benchmark::DoNotOptimize(settings);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Size(state)));
}

constexpr int64_t kSizes[] = {10 << 10, 1 << 20, 10 << 20};

BENCHMARK(BM_PlainRead)
    ->Apply(Repeated)
    ->ArgName("bytes")
    ->Arg(kSizes[0])
    ->Arg(kSizes[1])
    ->Arg(kSizes[2]);
BENCHMARK(BM_ReadAndParse)
    ->Apply(Repeated)
    ->ArgNames({"bytes", "inside"})
    ->ArgsProduct({{kSizes[0], kSizes[1], kSizes[2]}, {0, 1}});
BENCHMARK(BM_LoadSettings)
    ->Apply(Repeated)
    ->ArgNames({"bytes", "inside"})
    ->ArgsProduct({{kSizes[0], kSizes[1], kSizes[2]}, {0, 1}});

// ---------------------------------------------------------------------------------------------
// A call on a pseudo-terminal

class Modem {
 public:
  Modem() {
    int slave = -1;
    if (::openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty failed");
    }
    char name[128];
    ::ttyname_r(slave, name, sizeof name);
    path_ = name;
    // Bytes go out as they are, as the port sets the line for every call.
    termios settings{};
    ::tcgetattr(slave, &settings);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ::tcsetattr(slave, TCSANOW, &settings);
    ::close(slave);
  }
  ~Modem() { ::close(master_); }

  const std::string& Path() const { return path_; }

  // Waits for `count` bytes on the line.
  void Receive(std::size_t count) const {
    char buffer[512];
    while (count > 0) {
      pollfd ready{master_, POLLIN, 0};
      if (::poll(&ready, 1, 10000) <= 0) throw std::runtime_error("the line stayed silent");
      const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count));
      if (n <= 0) throw std::runtime_error("the line failed");
      count -= static_cast<std::size_t>(n);
    }
  }

 private:
  int master_ = -1;
  std::string path_;
};

class NoControls : public CallControls {
 public:
  void SetEntryReadOnly(bool) override {}
  void FocusEntryAndSelectAll() override {}
  void SetClearEnabled(bool) override {}
  void SetCallButtonCaption(std::string_view) override {}
  void StartTimer() override {}
  void StopTimer() override {}
  int ProgressPosition() const override { return 0; }
  void SetProgressPosition(int) override {}
  void WatchPort(int) override {}
  void StopWatchingPort() override {}
};

class NoBoxes : public MessageBoxes {
 public:
  MessageAnswer Show(std::string_view, std::string_view, MessageIcon, MessageButtons) override {
    return MessageAnswer::Ok;
  }
};

void BM_CallButtonToLastByte(benchmark::State& state) {
  Modem modem;
  const std::string ini = (Folder() / "call.ini").string();
  std::ofstream(ini, std::ios::binary) << "[Ports]\r\nCOM1=" << modem.Path() << "\r\n" << kConfig;
  CallSettings settings;
  LoadSettings(ini, settings);
  settings.AutoHangUpOn = false;
  Keypad keypad;
  keypad.BuildTable();
  keypad.Convert("ABC123");
  NoControls controls;
  NoBoxes boxes;
  // The call takes the line as the program does, lock file and all.
  const std::filesystem::path locks = Folder() / "lock";
  std::filesystem::create_directories(locks);
  ModemLine line(locks.string());
  CallControl call(controls, boxes, settings, keypad, ini, line);
  const std::size_t line_size =
      CommandLine(BuildDialString(settings.RegistryNumber, settings.FaxNumber, settings.PauseUnits,
                                  keypad.RegCode()))
          .size();
  for (auto _ : state) {
    call.ButtonPress();
    modem.Receive(line_size);
    state.PauseTiming();
    call.ButtonPress();
    state.ResumeTiming();
  }
}

// The same, with the look a call must take before its first byte now that programs which use no
// lock file share the line: whether any other process has the device open, as fuser finds it (every
// descriptor of every process under /proc, followed to what it names).
bool OpenElsewhere(const std::string& device) {
  struct stat wanted {};
  if (::stat(device.c_str(), &wanted) != 0) return false;
  const std::string self = std::to_string(::getpid());
  std::error_code error;
  for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid = process.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    std::error_code unreadable;
    for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", unreadable)) {
      struct stat node {};
      if (::stat(fd.path().c_str(), &node) == 0 && node.st_rdev == wanted.st_rdev &&
          S_ISCHR(node.st_mode)) {
        return true;
      }
    }
  }
  return false;
}

// The least a call that keeps other programs off the line can do: a lock file made whole under
// another name and linked into place, then (with `look`) the look for other programs with the
// device open, then the device opened and the line written.
void BareLockOpenAndWrite(benchmark::State& state, bool look) {
  Modem modem;
  const std::string line = CommandLine(BuildDialString("0771252525", "08123456", 1, "212223123"));
  const std::filesystem::path locks = Folder() / (look ? "bare-checked-lock" : "bare-lock");
  std::filesystem::create_directories(locks);
  const std::string temporary = (locks / "LTMP.bench").string();
  const std::string lock = (locks / "LCK..bench").string();
  char pid[16];
  std::snprintf(pid, sizeof pid, "%10ld\n", static_cast<long>(::getpid()));
  for (auto _ : state) {
    const int lock_fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    benchmark::DoNotOptimize(::write(lock_fd, pid, 11));
    ::close(lock_fd);
    benchmark::DoNotOptimize(::link(temporary.c_str(), lock.c_str()));
    ::unlink(temporary.c_str());
    if (look && OpenElsewhere(modem.Path())) state.SkipWithError("another process has the line");
    const int fd = ::open(modem.Path().c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    benchmark::DoNotOptimize(::write(fd, line.data(), line.size()));
    modem.Receive(line.size());
    state.PauseTiming();
    ::close(fd);
    ::unlink(lock.c_str());
    state.ResumeTiming();
  }
}

void BM_BareLockOpenAndWrite(benchmark::State& state) {
  BareLockOpenAndWrite(state, false);
}
void BM_BareCheckedLockOpenAndWrite(benchmark::State& state) {
  BareLockOpenAndWrite(state, true);
}

BENCHMARK(BM_CallButtonToLastByte)->UseRealTime()->Apply(Repeated);
BENCHMARK(BM_BareLockOpenAndWrite)->UseRealTime()->Apply(Repeated);
BENCHMARK(BM_BareCheckedLockOpenAndWrite)->UseRealTime()->Apply(Repeated);

// ---------------------------------------------------------------------------------------------
// The text of a received page, on the benchmark's own thread: one core. With `speckled` the page
// came over a noisy line and is cleaned first.

void BM_PageText(benchmark::State& state) {
  const bool speckled = state.range(0) != 0;
  faxsim::FaxPage page = faxsim::AnswerPage("ABC123");
  if (speckled) page = faxsim::WithLineNoise(page, 17);
  const std::string path = (Folder() / (speckled ? "speckled.tif" : "clean.tif")).string();
  faxsim::WriteTiff({page}, path);
  for (auto _ : state) {
    const PageRecognition text = RecognisePage(path);
    if (text.text.empty()) state.SkipWithError("the page gave no text");
    benchmark::DoNotOptimize(text);
  }
}

BENCHMARK(BM_PageText)
    ->Apply(Repeated)
    ->Unit(benchmark::kMillisecond)
    ->ArgName("speckled")
    ->Arg(0)
    ->Arg(1);

// ---------------------------------------------------------------------------------------------
// Ratios

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "min") continue;
      const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
      std::string name = run.run_name.str();
      if (const auto at = name.find("/repeats:"); at != std::string::npos) {
        name.erase(at, name.find('/', at + 1) - at);
      }
      real_[name] = run.GetAdjustedRealTime() / unit;
      cpu_[name] = run.GetAdjustedCPUTime() / unit;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    // The settings passes are measured in processor time, which other work on the machine does not
    // inflate; the call in real time, since waiting for the line is part of it.
    std::printf(
        "\nRatios of the fastest repetitions (settings: processor time; call: real time):\n");
    for (const int64_t size : kSizes) {
      const std::string bytes = "bytes:" + std::to_string(size);
      for (const char* inside : {"0", "1"}) {
        const std::string args = "/" + bytes + "/inside:" + inside;
        Print("LoadSettings" + args + " / ReadAndParse" + args, "BM_LoadSettings" + args,
              "BM_ReadAndParse" + args, 2.0, cpu_);
        Print("LoadSettings" + args + " / PlainRead/" + bytes, "BM_LoadSettings" + args,
              "BM_PlainRead/" + bytes, 0, cpu_);
      }
    }
    // The bound holds against the least that keeps every kind of program off the line; the bare
    // open and write beside it shows what that look costs.
    Print("CallButtonToLastByte / BareCheckedLockOpenAndWrite", "BM_CallButtonToLastByte/real_time",
          "BM_BareCheckedLockOpenAndWrite/real_time", 1.3, real_);
    Print("CallButtonToLastByte / BareLockOpenAndWrite", "BM_CallButtonToLastByte/real_time",
          "BM_BareLockOpenAndWrite/real_time", 0, real_);

    std::printf("\nBounds of the fastest repetitions (processor time):\n");
    for (const char* speckled : {"0", "1"}) {
      const std::string name = std::string("BM_PageText/speckled:") + speckled;
      PrintBound("PageText/speckled:" + std::string(speckled) + " (one page, one core)", name, 1.0,
                 cpu_);
    }
  }

 private:
  static void Print(const std::string& label, const std::string& numerator,
                    const std::string& denominator, double target,
                    const std::map<std::string, double>& seconds) {
    const auto n = seconds.find(numerator);
    const auto d = seconds.find(denominator);
    if (n == seconds.end() || d == seconds.end() || d->second <= 0) return;
    const double ratio = n->second / d->second;
    if (target > 0) {
      std::printf("  %-72s %6.2f  (target at most %.1f: %s)\n", label.c_str(), ratio, target,
                  ratio <= target ? "met" : "NOT met");
    } else {
      std::printf("  %-72s %6.2f\n", label.c_str(), ratio);
    }
  }

  static void PrintBound(const std::string& label, const std::string& name, double seconds_at_most,
                         const std::map<std::string, double>& seconds) {
    const auto found = seconds.find(name);
    if (found == seconds.end()) return;
    std::printf("  %-72s %6.2f s  (target at most %.1f s: %s)\n", label.c_str(), found->second,
                seconds_at_most, found->second <= seconds_at_most ? "met" : "NOT met");
  }

  std::map<std::string, double> real_;
  std::map<std::string, double> cpu_;
};

}  // namespace
}  // namespace pelmora

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  pelmora::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  std::filesystem::remove_all(pelmora::Folder());
  benchmark::Shutdown();
  return 0;
}
