#include "fax_callback.h"

#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include <spandsp.h>
#include <tiffio.h>

namespace pelmora::faxsim {
namespace {

using Clock = std::chrono::steady_clock;

// 20 ms of audio at 8000 samples a second. The line keeps the pace of a real one while the fax
// program on the other side may act on its own, since it times its protocol by the clock. While it
// only waits for the modem's answer, the line runs unpaced: the program reads what comes at its
// own pace, a full line holding the modem back.
constexpr int kChunk = 160;
constexpr long kChunkNanoseconds = 20'000'000;
// How long the line is held, once the last page is through, for the other side to hang up: real
// time, since the other side's limits are.
constexpr std::chrono::seconds kHangUpHold{30};
// How long the program may leave the modem's output unread before the rest is lost: short on a
// paced line, as a real line does not wait; long on an unpaced one, which waits for the program.
constexpr int kPacedWriteLimitMs = 1000;
constexpr int kUnpacedWriteLimitMs = 10000;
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
  // What the program on the line waits for, doing nothing of its own meanwhile: the line need not
  // keep to the clock until the modem answers.
  enum class Waiting {
    kNo,
    kReceived,  // a receive command (+FRH, +FRM, +FRS): up to the modem's final answer
    kSent,      // silence (+FTS) or the end of a frame it sent: up to the modem's next answer
  };
  Waiting waiting = Waiting::kNo;
  std::string to_program;    // the last bytes written to the program, for its result codes
  std::string from_program;  // the last bytes it wrote, for its commands
};

// Keeps the last few bytes of a stream, enough for the longest word looked for in it.
void KeepTail(std::string& tail, const uint8_t* bytes, size_t len) {
  constexpr std::size_t kKept = 32;
  tail.append(reinterpret_cast<const char*>(bytes), len);
  if (tail.size() > kKept) tail.erase(0, tail.size() - kKept);
}

bool Contains(const std::string& tail, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](const char* word) { return tail.find(word) != std::string::npos; });
}

// Whether the modem's answer ends what the program waits for. CONNECT does not end a receive
// command (the frame or the page follows it) but does end the wait for a frame to go out, after
// which the program sends the next.
bool EndsWaiting(Call::Waiting waiting, const std::string& tail) {
  if (waiting == Call::Waiting::kNo) return false;
  if (Contains(tail, {"\r\nOK\r\n", "\r\nERROR\r\n", "\r\nNO CARRIER\r\n", "\r\n+FCERROR\r\n"})) {
    return true;
  }
  return waiting == Call::Waiting::kSent && Contains(tail, {"\r\nCONNECT\r\n"});
}

// What the program waits for once it has written what `tail` ends with; nothing when that is not
// yet a command or the end of a frame.
std::optional<Call::Waiting> WaitingAfter(const std::string& tail) {
  if (Contains(tail, {"+FRH=", "+FRM=", "+FRS="})) return Call::Waiting::kReceived;
  if (Contains(tail, {"+FTS="})) return Call::Waiting::kSent;
  // The end of the data it sends is DLE ETX; a DLE in the data goes as two.
  if (tail.size() >= 2 && tail.back() == '\x03') {
    const auto dles =
        std::find_if(tail.rbegin() + 1, tail.rend(), [](char c) { return c != '\x10'; });
    if ((dles - (tail.rbegin() + 1)) % 2 == 1) return Call::Waiting::kSent;
  }
  return std::nullopt;
}

// Hands the modem's output to the program on the line. A program that stops reading for a second
// loses what is left rather than stalling the line.
int WriteToLine(at_state_t*, void* user_data, const uint8_t* buf, size_t len) {
  auto* call = static_cast<Call*>(user_data);
  KeepTail(call->to_program, buf, len);
  const int limit_ms =
      call->waiting == Call::Waiting::kNo ? kPacedWriteLimitMs : kUnpacedWriteLimitMs;
  if (EndsWaiting(call->waiting, call->to_program)) {
    call->waiting = Call::Waiting::kNo;
    call->to_program.clear();
  }
  while (len > 0) {
    pollfd ready{call->master, POLLOUT, 0};
    if (::poll(&ready, 1, limit_ms) <= 0) return 0;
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
bool ReadLine(t31_state_t* modem, Call& call, int timeout_ms) {
  pollfd ready{call.master, POLLIN, 0};
  const int n = ::poll(&ready, 1, timeout_ms);
  if (n <= 0) return true;
  if (ready.revents & POLLIN) {
    char buffer[512];
    const ssize_t got = ::read(call.master, buffer, sizeof buffer);
    if (got > 0) {
      // Marked before the modem takes the command in: it may answer at once.
      KeepTail(call.from_program, reinterpret_cast<const uint8_t*>(buffer),
               static_cast<size_t>(got));
      if (const auto waiting = WaitingAfter(call.from_program)) {
        call.waiting = *waiting;
        call.from_program.clear();
        call.to_program.clear();
      }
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
  // The program waits for the modem to connect, which takes the answer tone's seconds.
  call.waiting = Call::Waiting::kSent;
  call.to_program.clear();
  t31_call_event(modem.get(), AT_CALL_EVENT_ANSWERED);
  call.connected = true;

  int16_t from_terminal[kChunk];
  int16_t from_modem[kChunk];
  std::optional<Clock::time_point> hold_until;
  timespec tick{};
  ::clock_gettime(CLOCK_MONOTONIC, &tick);
  while (true) {
    if (!ReadLine(modem.get(), call, 0) || call.on_hook) break;
    if (StopAsked(options.stop_fd)) return CallBackOutcome::kStopped;

    int n = fax_tx(terminal.get(), from_terminal, kChunk);
    std::memset(from_terminal + n, 0, sizeof(int16_t) * static_cast<size_t>(kChunk - n));
    t31_rx(modem.get(), from_terminal, kChunk);
    n = t31_tx(modem.get(), from_modem, kChunk);
    std::memset(from_modem + n, 0, sizeof(int16_t) * static_cast<size_t>(kChunk - n));
    fax_rx(terminal.get(), from_modem, kChunk);
    // After the last page the other side is given time to hang up itself.
    if (call.finished && !hold_until) hold_until = Clock::now() + kHangUpHold;
    if (hold_until && Clock::now() >= *hold_until) break;

    if (call.waiting != Call::Waiting::kNo) {
      ::clock_gettime(CLOCK_MONOTONIC, &tick);
    } else {
      Advance(tick);
      ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &tick, nullptr);
    }
  }

  // The program on the line still resets the modem after the call; it gets its answers.
  for (int left = kAfterCallChunks; left > 0 && ReadLine(modem.get(), call, 20); --left) {
  }
  report << "The fax call is over.\n" << std::flush;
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
