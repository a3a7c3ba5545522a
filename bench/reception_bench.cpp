// A fax reception against the line's own time. The registry's call-back (the simulated modem and
// its sender, in a child process of its own) keeps a real line's pace throughout, and Pelmora's
// receiver takes the pages in this process as the fax window runs it. The line's own time for
// the same pages is what two fax terminals joined by nothing but the audio take for them: the
// page bits at the agreed speed and T.30's fixed phases, counted in samples. For each case:
// the reception (from the answer to the end) at most 1.05 times that plus 1 s, this process's
// processor time from the start to the end under 5 % of one core, and its memory at its peak
// within 5 MiB of before. Fails when a figure is over its bound.
#include <poll.h>
#include <spandsp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fax/fax_receiver.h"
#include "fax_callback.h"
#include "fax_page.h"
#include "modem_pty.h"
#include "received_fax.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

using Clock = std::chrono::steady_clock;
using test_support::ModemPty;
using test_support::RecordingFaxView;
using test_support::TempFolder;

constexpr double kTimeFactor = 1.05;
constexpr double kTimeMarginSeconds = 1.0;
constexpr double kCpuBoundPercent = 5.0;
constexpr double kMemoryBoundMiB = 5.0;
constexpr int kSampleRate = 8000;
constexpr int kChunk = 160;
constexpr int kLongestCallSeconds = 600;

struct Case {
  const char* name;
  int modems;  // faxsim::FaxModems
  bool ecm;
  bool fine;
  int coding;  // faxsim::FaxCodings
  int pages;
};

struct Figures {
  bool received = false;
  double seconds = 0;      // from the answer to the end
  double cpu_percent = 0;  // of one core, from the start to the end
  double peak_mib = 0;     // the peak's growth over the memory before the start
  int bit_rate = 0;
};

void OnPhaseE(t30_state_t*, void* user_data, int) {
  *static_cast<bool*>(user_data) = true;
}

// The seconds two fax terminals take for the pages, joined by the audio alone: from the
// answering side's first sample to its end of the session.
double LineSeconds(const faxsim::CallBackOptions& options, const std::string& received_file) {
  fax_state_t* sender = fax_init(nullptr, true);
  fax_state_t* receiver = fax_init(nullptr, false);
  t30_state_t* sending = fax_get_t30_state(sender);
  t30_state_t* receiving = fax_get_t30_state(receiver);
  t30_set_tx_file(sending, options.page_file.c_str(), -1, -1);
  t30_set_tx_ident(sending, "0771252525");
  // The sender offers what the simulated registry's does.
  t30_set_ecm_capability(sending, options.ecm ? 1 : 0);
  t30_set_supported_modems(sending, options.modems);
  t30_set_supported_compressions(sending, options.codings);
  // The receiving side offers what Pelmora's receiver offers.
  t30_set_rx_file(receiving, received_file.c_str(), -1);
  t30_set_tx_ident(receiving, "08123456");
  t30_set_ecm_capability(receiving, 1);
  t30_set_supported_modems(receiving, T30_SUPPORT_V27TER | T30_SUPPORT_V29 | T30_SUPPORT_V17);
  t30_set_supported_compressions(receiving, T30_SUPPORT_T4_1D_COMPRESSION |
                                                T30_SUPPORT_T4_2D_COMPRESSION |
                                                T30_SUPPORT_T6_COMPRESSION);
  t30_set_supported_resolutions(receiving,
                                T30_SUPPORT_STANDARD_RESOLUTION | T30_SUPPORT_FINE_RESOLUTION |
                                    T30_SUPPORT_SUPERFINE_RESOLUTION | T30_SUPPORT_R8_RESOLUTION);
  bool received_done = false;
  t30_set_phase_e_handler(receiving, OnPhaseE, &received_done);
  long samples = 0;
  int16_t to_receiver[kChunk];
  int16_t to_sender[kChunk];
  while (!received_done && samples < long{kLongestCallSeconds} * kSampleRate) {
    int n = fax_tx(sender, to_receiver, kChunk);
    for (int i = n; i < kChunk; ++i) to_receiver[i] = 0;
    fax_rx(receiver, to_receiver, kChunk);
    n = fax_tx(receiver, to_sender, kChunk);
    for (int i = n; i < kChunk; ++i) to_sender[i] = 0;
    fax_rx(sender, to_sender, kChunk);
    samples += kChunk;
  }
  fax_free(sender);
  fax_free(receiver);
  return static_cast<double>(samples) / kSampleRate;
}

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM").
double StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field + ":")) return std::stod(line.substr(field.size() + 1));
  }
  return 0;
}

double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Receives the case's pages from the real-time line, the sender in a child process.
Figures Receive(const faxsim::CallBackOptions& options, const std::string& folder) {
  Figures figures;
  ModemPty modem;
  modem.CloseSlave();
  const pid_t sender = ::fork();
  if (sender == 0) {
    std::ostringstream report;
    const faxsim::CallBackOutcome outcome = faxsim::RunFaxCallBack(modem.Master(), options, report);
    if (outcome != faxsim::CallBackOutcome::kSent) std::fputs(report.str().c_str(), stderr);
    ::_exit(outcome == faxsim::CallBackOutcome::kSent ? 0 : 1);
  }
  RecordingFaxView view;
  FaxReceiver receiver(view);
  // The peak is counted from here.
  std::ofstream("/proc/self/clear_refs") << "5";
  const double memory_before = StatusKiB("VmRSS");
  const double cpu_before = CpuSeconds();
  const Clock::time_point started = Clock::now();
  receiver.Start("COM1:", modem.SlavePath(), folder, "08123456", "ABC123");
  Clock::time_point answered{};
  const Clock::time_point bound = started + std::chrono::seconds(kLongestCallSeconds);
  while (receiver.Running() && Clock::now() < bound) {
    pollfd ready{receiver.OutputFd(), POLLIN, 0};
    ::poll(&ready, 1, 200);
    receiver.ReadOutput();
    if (answered == Clock::time_point{} && !view.states.empty() &&
        view.states.back() == kAnswering) {
      answered = Clock::now();
    }
  }
  const Clock::time_point ended = Clock::now();
  const double cpu = CpuSeconds() - cpu_before;
  if (receiver.Running()) receiver.Stop();
  figures.peak_mib = (StatusKiB("VmHWM") - memory_before) / 1024;
  int status = 0;
  ::waitpid(sender, &status, 0);
  figures.received = WIFEXITED(status) && WEXITSTATUS(status) == 0 && view.failures.empty() &&
                     answered != Clock::time_point{};
  if (!view.failures.empty()) std::fprintf(stderr, "The receiver: %s\n", view.failures[0].c_str());
  figures.seconds = std::chrono::duration<double>(ended - answered).count();
  figures.cpu_percent = 100 * cpu / std::chrono::duration<double>(ended - started).count();
  if (!view.progress_seen.empty()) figures.bit_rate = view.progress_seen.back().terms.bit_rate;
  return figures;
}

}  // namespace
}  // namespace pelmora

int main() {
  using namespace pelmora;
  const Case cases[] = {
      {"V.17, fine, MH, 1 page", faxsim::kV17, false, true, faxsim::kMh, 1},
      {"V.17, fine, ECM, MMR, 3 pages", faxsim::kV17, true, true, faxsim::kMmr, 3},
      {"V.27ter, standard, MR, 1 page", faxsim::kV27ter, false, false, faxsim::kMr, 1},
  };
  bool within = true;
  std::printf("%-32s %8s %9s %9s %9s %7s %9s\n", "reception", "bit/s", "line s", "took s",
              "bound s", "CPU %", "peak MiB");
  for (const Case& c : cases) {
    TempFolder temp;
    std::vector<faxsim::FaxPage> pages = faxsim::Answer("ABC123", c.pages);
    if (!c.fine) {
      for (auto& page : pages) page = faxsim::AtNormalResolution(page);
    }
    faxsim::CallBackOptions options;
    options.page_file = temp.File("answer.tif");
    options.ecm = c.ecm;
    options.modems = c.modems;
    options.codings = c.coding;
    options.real_time = true;
    options.ring_interval_ms = 1000;
    faxsim::WriteTiff(pages, options.page_file);

    const double line = LineSeconds(options, temp.File("reference.tif"));
    const Figures figures = Receive(options, temp.File("fax"));
    const double bound = kTimeFactor * line + kTimeMarginSeconds;
    std::printf("%-32s %8d %9.2f %9.2f %9.2f %7.2f %9.2f\n", c.name, figures.bit_rate, line,
                figures.seconds, bound, figures.cpu_percent, figures.peak_mib);
    if (!figures.received) {
      std::printf("  the pages did not come through\n");
      within = false;
    }
    if (figures.seconds > bound || figures.cpu_percent >= kCpuBoundPercent ||
        figures.peak_mib > kMemoryBoundMiB) {
      within = false;
    }
  }
  std::printf(
      "Bounds: the line's time x %.2f + %.0f s; CPU under %.0f %% of one core; peak memory "
      "within %.0f MiB of before.\n",
      kTimeFactor, kTimeMarginSeconds, kCpuBoundPercent, kMemoryBoundMiB);
  std::printf(within ? "Every reception within its bounds.\n"
                     : "A reception is over its bounds.\n");
  return within ? 0 : 1;
}
