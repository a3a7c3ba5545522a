#include "fax_callback.h"

#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include <spandsp.h>
#include <tiffio.h>

namespace pelmora::faxsim {
namespace {

// 20 ms of audio at 8000 samples a second. Both ends run at the pace of a real line, since the
// fax program on the other side times its protocol by the clock.
constexpr int kChunk = 160;
constexpr long kChunkNanoseconds = 20'000'000;
// How long a dead line, or one whose last page is through, is held for the other side to hang up.
constexpr int kDeadLineChunks = 30 * 50;
// How far into the last page the line goes dead when asked to break off.
constexpr int kBreakAfterChunks = 5 * 50;
// How long the modem keeps answering commands after the call, while the other side resets it.
constexpr int kAfterCallChunks = 5 * 50;

struct Call {
  int master = -1;
  bool answered = false;
  bool connected = false;
  bool on_hook = false;  // the answering side hung up
  int pages_total = 0;
  int pages_sent = 0;
  bool finished = false;  // the fax terminal's session is over
  int completion = 0;
  std::ostream* report = nullptr;
};

// Hands the modem's output to the program on the line. A program that stops reading for a second
// loses what is left rather than stalling the line.
int WriteToLine(at_state_t*, void* user_data, const uint8_t* buf, size_t len) {
  auto* call = static_cast<Call*>(user_data);
  while (len > 0) {
    pollfd ready{call->master, POLLOUT, 0};
    if (::poll(&ready, 1, 1000) <= 0) return 0;
    const ssize_t n = ::write(call->master, buf, len);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return 0;
    }
    buf += n;
    len -= static_cast<size_t>(n);
  }
  return 0;
}

int ModemControl(t31_state_t*, void* user_data, int op, const char*) {
  auto* call = static_cast<Call*>(user_data);
  switch (op) {
    case AT_MODEM_CONTROL_ANSWER:
      call->answered = true;
      break;
    case AT_MODEM_CONTROL_HANGUP:
    case AT_MODEM_CONTROL_ONHOOK:
      if (call->connected) call->on_hook = true;
      break;
    default:
      break;
  }
  return 0;
}

int PageDone(t30_state_t*, void* user_data, int) {
  auto* call = static_cast<Call*>(user_data);
  // Phase D runs after each page's post-page exchange; the page count is what the terminal sent.
  ++call->pages_sent;
  *call->report << "Fax page " << call->pages_sent << " sent.\n" << std::flush;
  return T30_ERR_OK;
}

void SessionDone(t30_state_t*, void* user_data, int completion_code) {
  auto* call = static_cast<Call*>(user_data);
  call->finished = true;
  call->completion = completion_code;
}

void Advance(timespec& tick) {
  tick.tv_nsec += kChunkNanoseconds;
  if (tick.tv_nsec >= 1'000'000'000) {
    tick.tv_nsec -= 1'000'000'000;
    ++tick.tv_sec;
  }
}

// Feeds what the program on the line has written to the modem's command interpreter. Returns
// false once no one holds the line open any more.
bool ReadLine(t31_state_t* modem, const Call& call, int timeout_ms) {
  pollfd ready{call.master, POLLIN, 0};
  const int n = ::poll(&ready, 1, timeout_ms);
  if (n <= 0) return true;
  if (ready.revents & POLLIN) {
    char buffer[512];
    const ssize_t got = ::read(call.master, buffer, sizeof buffer);
    if (got > 0) {
      t31_at_rx(modem, buffer, static_cast<int>(got));
      return true;
    }
  }
  // A closed slave shows as a hang-up (read gives EIO): the port was released.
  if (timeout_ms > 0) ::usleep(static_cast<useconds_t>(timeout_ms) * 1000);
  return false;
}

struct ModemFree {
  void operator()(t31_state_t* s) const { t31_free(s); }
};
struct TerminalFree {
  void operator()(fax_state_t* s) const { fax_free(s); }
};

bool StopAsked(int stop_fd) {
  if (stop_fd < 0) return false;
  pollfd ready{stop_fd, POLLIN, 0};
  return ::poll(&ready, 1, 0) > 0;
}

void MakeRaw(int fd) {
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) return;
  ::cfmakeraw(&settings);
  ::tcsetattr(fd, TCSANOW, &settings);
}

int CountPages(const std::string& path) {
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (!tiff) return 0;
  int pages = 0;
  do {
    ++pages;
  } while (TIFFReadDirectory(tiff));
  TIFFClose(tiff);
  return pages;
}

}  // namespace

CallBackOutcome RunFaxCallBack(int master_fd, const CallBackOptions& options,
                               std::ostream& report) {
  Call call;
  call.master = master_fd;
  call.report = &report;
  call.pages_total = CountPages(options.page_file);
  if (call.pages_total == 0) {
    report << "Cannot read " << options.page_file << "\n" << std::flush;
    return CallBackOutcome::kFailed;
  }
  MakeRaw(master_fd);

  std::unique_ptr<t31_state_t, ModemFree> modem(
      t31_init(nullptr, WriteToLine, &call, ModemControl, &call, nullptr, nullptr));
  std::unique_ptr<fax_state_t, TerminalFree> terminal(fax_init(nullptr, 1));
  if (!modem || !terminal) return CallBackOutcome::kFailed;
  t30_state_t* t30 = fax_get_t30_state(terminal.get());
  t30_set_tx_file(t30, options.page_file.c_str(), -1, -1);
  t30_set_tx_ident(t30, "0771252525");
  t30_set_ecm_capability(t30, 0);
  t30_set_supported_modems(t30, T30_SUPPORT_V27TER | T30_SUPPORT_V29 | T30_SUPPORT_V17);
  t30_set_phase_d_handler(t30, PageDone, &call);
  t30_set_phase_e_handler(t30, SessionDone, &call);

  // Ringing: a ring now and then until the line is answered (by ATA or the modem's own S0).
  for (int ring = 0; !call.answered; ++ring) {
    if (ring == options.rings) {
      report << "No one answered the fax call.\n" << std::flush;
      return CallBackOutcome::kNotAnswered;
    }
    report << "Ringing.\n" << std::flush;
    t31_call_event(modem.get(), AT_CALL_EVENT_ALERTING);
    timespec until{};
    ::clock_gettime(CLOCK_MONOTONIC, &until);
    const long long deadline =
        until.tv_sec * 1000LL + until.tv_nsec / 1'000'000 + options.ring_interval_ms;
    while (!call.answered) {
      if (StopAsked(options.stop_fd)) return CallBackOutcome::kStopped;
      timespec now{};
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      const long long left = deadline - (now.tv_sec * 1000LL + now.tv_nsec / 1'000'000);
      if (left <= 0) break;
      ReadLine(modem.get(), call, static_cast<int>(std::min(left, 100LL)));
    }
  }
  report << "Answered: sending the fax as a Class 1 fax modem.\n" << std::flush;
  t31_call_event(modem.get(), AT_CALL_EVENT_ANSWERED);
  call.connected = true;

  int16_t from_terminal[kChunk];
  int16_t from_modem[kChunk];
  int break_in = -1;  // chunks left before the line goes dead; -1 while it has not been planned
  bool dead = false;
  int dead_chunks = 0;
  timespec tick{};
  ::clock_gettime(CLOCK_MONOTONIC, &tick);
  while (true) {
    if (!ReadLine(modem.get(), call, 0) || call.on_hook) break;
    if (StopAsked(options.stop_fd)) return CallBackOutcome::kStopped;
    if (options.break_during_last_page && break_in < 0 && call.pages_sent == call.pages_total - 1) {
      break_in = kBreakAfterChunks;
    }
    if (break_in > 0 && --break_in == 0) {
      report << "The line goes dead.\n" << std::flush;
      dead = true;
    }

    int n = dead ? 0 : fax_tx(terminal.get(), from_terminal, kChunk);
    std::memset(from_terminal + n, 0, sizeof(int16_t) * static_cast<size_t>(kChunk - n));
    t31_rx(modem.get(), from_terminal, kChunk);
    n = t31_tx(modem.get(), from_modem, kChunk);
    std::memset(from_modem + n, 0, sizeof(int16_t) * static_cast<size_t>(kChunk - n));
    if (!dead) fax_rx(terminal.get(), from_modem, kChunk);
    // After the last page, or on a dead line, the other side is given time to hang up itself.
    if ((dead || call.finished) && ++dead_chunks == kDeadLineChunks) break;

    Advance(tick);
    ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &tick, nullptr);
  }

  // The program on the line still resets the modem after the call; it gets its answers.
  for (int left = kAfterCallChunks; left > 0 && ReadLine(modem.get(), call, 20); --left) {
  }
  report << "The fax call is over.\n" << std::flush;
  if (dead) return CallBackOutcome::kBroken;
  // The answering side may hang up before the sending terminal has reported the session's end.
  const bool sent =
      call.pages_sent >= call.pages_total && (!call.finished || call.completion == T30_ERR_OK);
  if (sent) {
    report << "Every page went through.\n" << std::flush;
  } else {
    report << "The fax broke off"
           << (call.finished ? std::string(" (") + t30_completion_code_to_str(call.completion) + ")"
                             : std::string(" before every page went through"))
           << ".\n"
           << std::flush;
  }
  return sent ? CallBackOutcome::kSent : CallBackOutcome::kFailed;
}

}  // namespace pelmora::faxsim
