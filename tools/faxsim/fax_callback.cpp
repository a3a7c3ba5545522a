#include "fax_callback.h"

#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tiffio.h>

#include "t31_private.h"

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
// How long a line that went silent or dropped is held at most for the program to hang up: past
// every T.30 timer of a receiver that keeps to them.
constexpr std::chrono::seconds kDeadLineHold{180};
// How much of the page reaches the program before a hang-up in its middle: a few hundred rows.
constexpr long kBytesBeforeHangUp = 1500;
// The longest a turned-down command waits for its answer: 5 s of the line's chunks.
constexpr int kLongestRefusalWait = 5 * 50;
// A command line longer than this is no command: it goes to the modem as it is.
constexpr std::size_t kLongestHeldLine = 256;

// The masks are spandsp's own.
constexpr bool Same(int ours, int spandsps) {
  return ours == spandsps;
}
static_assert(Same(kV27ter, T30_SUPPORT_V27TER) && Same(kV29, T30_SUPPORT_V29) &&
              Same(kV17, T30_SUPPORT_V17));
static_assert(Same(kMh, T30_SUPPORT_T4_1D_COMPRESSION) &&
              Same(kMr, T30_SUPPORT_T4_2D_COMPRESSION) && Same(kMmr, T30_SUPPORT_T6_COMPRESSION));

struct Call {
  int master = -1;
  const CallBackOptions* options = nullptr;
  CallBackResult result;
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
  std::string command_line;  // a command line held back from the modem until its CR

  bool dcs_sent = false;      // the sender has chosen the page's modem and coding
  bool page_next = false;     // what the program receives next at a page's speed is a page
  bool receiving = false;     // the program's last command was +FRM
  long page_bytes = 0;        // bytes of the page the hang-up waits for that reached the program
  bool drop_now = false;      // time to drop the call in the middle of the page
  bool far_end_gone = false;  // nothing more is heard from the sender, nor it hears anything
  // A turned-down receive command is answered once the sender's signal it could not make out is
  // over, as a modem that fails to train says so only then.
  bool refusal_pending = false;
  bool refusal_heard_signal = false;
  int refusal_chunks_left = 0;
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
  const int hang_up_page = call->options->hang_up_in_page;
  if (hang_up_page > 0 && !call->far_end_gone && call->receiving && call->page_next &&
      call->pages_sent == hang_up_page - 1) {
    call->page_bytes += static_cast<long>(len);
    if (call->page_bytes >= kBytesBeforeHangUp) call->drop_now = true;
  }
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

// The frames each way tell where the sender is: after DCS comes the training check at the page's
// speed, after CFR, MCF or PPR a page (or its frames again).
void FrameSeen(t30_state_t*, void* user_data, int incoming, const uint8_t msg[], int len) {
  auto* call = static_cast<Call*>(user_data);
  if (len < 3) return;
  const uint8_t fcf = msg[2] & 0xFE;
  if (incoming) {
    call->result.frames_received.emplace_back(t30_frametype(msg[2]));
    if (fcf == (T30_CFR & 0xFE) || fcf == (T30_MCF & 0xFE) || fcf == (T30_PPR & 0xFE)) {
      call->page_next = true;
      call->page_bytes = 0;
    }
  } else if (fcf == (T30_DCS & 0xFE)) {
    call->dcs_sent = true;
    call->page_next = false;
  }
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

bool InCommandMode(t31_state_t* modem) {
  const int mode = modem->at_state.at_rx_mode;
  return mode == AT_MODE_ONHOOK_COMMAND || mode == AT_MODE_OFFHOOK_COMMAND;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Whether `line` holds one of the commands to turn down, a number in it not running on.
bool Refused(const std::string& line, const std::vector<std::string>& refused) {
  const std::string upper = Upper(line);
  return std::any_of(refused.begin(), refused.end(), [&](const std::string& command) {
    const std::string wanted = Upper(command);
    for (std::size_t at = upper.find(wanted); at != std::string::npos;
         at = upper.find(wanted, at + 1)) {
      const std::size_t end = at + wanted.size();
      if (end >= upper.size() || !std::isdigit(static_cast<unsigned char>(upper[end]))) {
        return true;
      }
    }
    return false;
  });
}

// Hands a command line to the modem, or turns it down as the modem was told to.
void Command(t31_state_t* modem, Call& call, const std::string& line) {
  if (!Refused(line, call.options->refused_commands)) {
    call.receiving = Upper(line).find("+FRM=") != std::string::npos;
    t31_at_rx(modem, line.data(), static_cast<int>(line.size()));
    return;
  }
  call.receiving = false;
  ++call.result.refusals;
  std::string shown = line;
  shown.erase(
      std::remove_if(shown.begin(), shown.end(), [](char c) { return c == '\r' || c == '\n'; }),
      shown.end());
  const bool fcerror = call.options->refusal == Refusal::kFcError;
  *call.report << "Refused " << shown << " with " << (fcerror ? "+FCERROR" : "ERROR") << ".\n"
               << std::flush;
  if (modem->at_state.p.echo) {
    WriteToLine(nullptr, &call, reinterpret_cast<const uint8_t*>(line.data()), line.size());
  }
  call.refusal_pending = true;
  call.refusal_heard_signal = false;
  call.refusal_chunks_left = kLongestRefusalWait;
}

// Answers a turned-down command once the sender has been heard and has gone quiet again (or
// nothing came for a while); `chunk` is what the sender put on the line just now.
void AnswerRefusal(t31_state_t* modem, Call& call, const int16_t* chunk, int count) {
  if (!call.refusal_pending) return;
  const bool quiet = std::all_of(chunk, chunk + count, [](int16_t sample) { return sample == 0; });
  if (!quiet) call.refusal_heard_signal = true;
  if ((quiet && call.refusal_heard_signal) || --call.refusal_chunks_left <= 0) {
    call.refusal_pending = false;
    at_put_response_code(&modem->at_state, call.options->refusal == Refusal::kFcError
                                               ? AT_RESPONSE_CODE_FCERROR
                                               : AT_RESPONSE_CODE_ERROR);
  }
}

// Passes what the program wrote to the modem: data as it comes, a command line once whole.
void FeedModem(t31_state_t* modem, Call& call, const char* bytes, std::size_t len) {
  while (len > 0) {
    if (!InCommandMode(modem)) {
      t31_at_rx(modem, bytes, static_cast<int>(len));
      return;
    }
    const auto* cr = static_cast<const char*>(std::memchr(bytes, '\r', len));
    const std::size_t taken = cr ? static_cast<std::size_t>(cr - bytes) + 1 : len;
    call.command_line.append(bytes, taken);
    bytes += taken;
    len -= taken;
    if (cr || call.command_line.size() > kLongestHeldLine) {
      std::string line;
      line.swap(call.command_line);
      Command(modem, call, line);
    }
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
      FeedModem(modem, call, buffer, static_cast<std::size_t>(got));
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
struct NoiseFree {
  void operator()(awgn_state_t* s) const { awgn_free(s); }
};
using Noise = std::unique_ptr<awgn_state_t, NoiseFree>;

// Noise added to a chunk of the line's audio, when there is any. Only a signal gets it: noise
// over silence loud enough to spoil a page would sound like a carrier to every receiver, and no
// fax would start at all.
void AddNoise(awgn_state_t* noise, int16_t* samples, int count) {
  if (!noise) return;
  if (std::all_of(samples, samples + count, [](int16_t sample) { return sample == 0; })) return;
  for (int i = 0; i < count; ++i) {
    const int sum = samples[i] + awgn(noise);
    samples[i] = static_cast<int16_t>(std::clamp(sum, -32768, 32767));
  }
}

const char* CodingName(int encoding) {
  switch (encoding) {
    case T4_COMPRESSION_ITU_T4_1D:
      return "MH";
    case T4_COMPRESSION_ITU_T4_2D:
      return "MR";
    case T4_COMPRESSION_ITU_T6:
      return "MMR";
    default:
      return "?";
  }
}

// What the sender agreed to, as its T.30 engine holds it at the end.
void FillResult(Call& call, t30_state_t* t30) {
  CallBackResult& result = call.result;
  result.pages_sent = call.pages_sent;
  if (call.finished) {
    result.completion = call.completion;
    result.completion_text = t30_completion_code_to_str(call.completion);
  }
  if (!call.dcs_sent) return;
  t30_stats_t stats{};
  t30_get_transfer_statistics(t30, &stats);
  result.bit_rate = stats.bit_rate;
  result.ecm = stats.error_correcting_mode != 0;
  result.coding = CodingName(stats.encoding);
  // Rows per metre to rows per inch: 3850 and 7700 are 98 and 196.
  result.rows_per_inch = static_cast<int>((stats.y_resolution * 254L + 5000) / 10000);
}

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
  call.options = &options;
  call.report = &report;
  const auto give_result = [&] {
    if (options.result) *options.result = call.result;
  };
  call.pages_total = CountPages(options.page_file);
  if (call.pages_total == 0) {
    report << "Cannot read " << options.page_file << "\n" << std::flush;
    give_result();
    return CallBackOutcome::kFailed;
  }
  MakeRaw(master_fd);

  std::unique_ptr<t31_state_t, ModemFree> modem(
      t31_init(nullptr, WriteToLine, &call, ModemControl, &call, nullptr, nullptr));
  std::unique_ptr<fax_state_t, TerminalFree> terminal(fax_init(nullptr, 1));
  if (!modem || !terminal) return CallBackOutcome::kFailed;
  // spandsp's own account of the call, on standard error, for a look at a call that goes wrong.
  if (std::getenv("PELMORA_FAX_TRACE")) {
    logging_state_t* logging = t31_get_logging_state(modem.get());
    span_log_set_level(logging, int{SPAN_LOG_SHOW_TAG} | int{SPAN_LOG_FLOW});
    span_log_set_tag(logging, "Modem");
    logging = t30_get_logging_state(fax_get_t30_state(terminal.get()));
    span_log_set_level(logging, int{SPAN_LOG_SHOW_TAG} | int{SPAN_LOG_FLOW});
    span_log_set_tag(logging, "Sender");
  }
  t30_state_t* t30 = fax_get_t30_state(terminal.get());
  t30_set_tx_file(t30, options.page_file.c_str(), -1, -1);
  t30_set_tx_ident(t30, "0771252525");
  t30_set_ecm_capability(t30, options.ecm ? 1 : 0);
  t30_set_supported_modems(t30, options.modems);
  t30_set_supported_compressions(t30, options.codings);
  t30_set_phase_d_handler(t30, PageDone, &call);
  t30_set_phase_e_handler(t30, SessionDone, &call);
  t30_set_real_time_frame_handler(t30, FrameSeen, &call);
  Noise to_modem;
  Noise to_terminal;
  if (options.noise_dbm0) {
    to_modem.reset(awgn_init_dbm0(nullptr, options.noise_seed, *options.noise_dbm0));
    to_terminal.reset(awgn_init_dbm0(nullptr, options.noise_seed + 1, *options.noise_dbm0));
  }

  // Ringing: a ring now and then until the line is answered (by ATA or the modem's own S0).
  for (int ring = 0; !call.answered; ++ring) {
    if (ring == options.rings) {
      report << "No one answered the fax call.\n" << std::flush;
      give_result();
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
  call.result.answered = true;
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

    if (!call.far_end_gone && options.silent_after_page &&
        call.pages_sent >= *options.silent_after_page) {
      call.far_end_gone = true;
      call.result.went_silent = true;
      report << "The line goes silent.\n" << std::flush;
    }
    if (call.drop_now && !call.far_end_gone) {
      call.far_end_gone = true;
      call.result.dropped = true;
      // Its carrier stops mid-page, which the modem reports as NO CARRIER; the line stays
      // silent, as after a hang-up.
      report << "The sender hangs up in the middle of page " << options.hang_up_in_page << ".\n"
             << std::flush;
    }
    // Once the far end is gone, the program alone ends the call, by its own timers.
    if (call.far_end_gone && !hold_until) hold_until = Clock::now() + kDeadLineHold;

    int n = 0;
    if (!call.far_end_gone) n = fax_tx(terminal.get(), from_terminal, kChunk);
    std::memset(from_terminal + n, 0, sizeof(int16_t) * static_cast<size_t>(kChunk - n));
    AnswerRefusal(modem.get(), call, from_terminal, kChunk);
    AddNoise(to_modem.get(), from_terminal, kChunk);
    t31_rx(modem.get(), from_terminal, kChunk);
    n = t31_tx(modem.get(), from_modem, kChunk);
    std::memset(from_modem + n, 0, sizeof(int16_t) * static_cast<size_t>(kChunk - n));
    AddNoise(to_terminal.get(), from_modem, kChunk);
    if (!call.far_end_gone) fax_rx(terminal.get(), from_modem, kChunk);
    // After the last page the other side is given time to hang up itself.
    if (call.finished && !hold_until) hold_until = Clock::now() + kHangUpHold;
    if (hold_until && Clock::now() >= *hold_until) break;

    if (call.waiting != Call::Waiting::kNo && !options.real_time) {
      ::clock_gettime(CLOCK_MONOTONIC, &tick);
    } else {
      Advance(tick);
      ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &tick, nullptr);
    }
  }

  // A program that hangs up at the sender's DCN leaves the sender to end its session: it does so
  // at once, hearing nothing more.
  for (int left = kAfterCallChunks; left > 0 && !call.finished && !call.far_end_gone; --left) {
    fax_tx(terminal.get(), from_terminal, kChunk);
    std::memset(from_modem, 0, sizeof from_modem);
    fax_rx(terminal.get(), from_modem, kChunk);
  }
  // The program on the line still resets the modem after the call; it gets its answers.
  for (int left = kAfterCallChunks; left > 0 && ReadLine(modem.get(), call, 20); --left) {
  }
  report << "The fax call is over.\n" << std::flush;
  FillResult(call, t30);
  report << DescribeNegotiated(call.result) << "\n" << std::flush;
  give_result();
  // The answering side may hang up before the sending terminal has reported the session's end.
  const bool sent = call.pages_sent >= call.pages_total && !call.far_end_gone &&
                    (!call.finished || call.completion == T30_ERR_OK);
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

std::string DescribeNegotiated(const CallBackResult& result) {
  std::string text = "Negotiated: ";
  if (result.bit_rate > 0) {
    text += std::to_string(result.bit_rate) + " bit/s, ECM " + (result.ecm ? "on" : "off") + ", " +
            result.coding + ", " +
            (result.rows_per_inch >= 150 ? "fine"
             : result.rows_per_inch > 0  ? "standard"
                                         : "?") +
            ", ";
  } else {
    text += "no page speed agreed, ";
  }
  text += std::to_string(result.pages_sent) + (result.pages_sent == 1 ? " page" : " pages") +
          " sent, completion ";
  text += result.completion < 0
              ? std::string("none")
              : std::to_string(result.completion) + " (" + result.completion_text + ")";
  return text;
}

}  // namespace pelmora::faxsim
