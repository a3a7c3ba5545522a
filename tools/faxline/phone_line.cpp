#include "phone_line.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <spandsp.h>

namespace pelmora::faxline {
namespace {

using Clock = std::chrono::steady_clock;

// 5 ms of audio at 8000 samples a second: both fax programs time their protocol by the clock, so
// the line keeps a real one's pace, in steps short enough for a modem's quick answers.
constexpr int kChunk = 40;
constexpr long kChunkNanoseconds = 5'000'000;
// What one end sends reaches the other this much later, as over a call across the country. Fax
// programs count on it: one that waits for a moment's silence after its own signal (+FRS) hears it
// before the other side's answer arrives.
constexpr std::size_t kDelaySamples = 8 * 40;
// A step that comes this late is not caught up with: the line goes on from now.
constexpr long kLateNanoseconds = 200'000'000;
// The called modem rings every few seconds, and the caller hears NO ANSWER after some rings.
constexpr std::chrono::seconds kRingInterval{5};
constexpr int kRingsBeforeNoAnswer = 10;
// How long the modems keep answering after the call while the programs reset them.
constexpr std::chrono::seconds kResetTime{10};
// How long a program may leave its modem's output unread before the rest is lost, as a real line
// does not wait.
constexpr int kWriteLimitMs = 1000;

[[noreturn]] void Fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

struct PhoneLine::End {
  enum class State { kIdle, kDialling, kRinging, kConnected };

  int index = 0;
  int master = -1;
  std::string path;
  t31_state_t* modem = nullptr;
  std::ostream* report = nullptr;
  End* other = nullptr;

  bool held = false;  // a program has the port open
  bool cts = true;    // the modem takes more data; otherwise the port is not read
  State state = State::kIdle;
  int rings = 0;
  Clock::time_point next_ring;
  // What the modem asked for from inside its interpreter, carried out between two steps.
  bool dial_asked = false;
  std::string number;
  bool answer_asked = false;
  bool hang_up_asked = false;

  int16_t sent[kChunk] = {};  // what this end puts on the line in this step
  // What is on its way to the other end, oldest first.
  std::deque<int16_t> on_the_way = std::deque<int16_t>(kDelaySamples, 0);

  std::string Name() const { return "Modem " + std::to_string(index + 1); }

  static int Write(at_state_t*, void* user_data, const uint8_t* buf, size_t len) {
    auto* end = static_cast<End*>(user_data);
    // Nothing is said into a port nobody holds: the next program would read it as an answer.
    if (!end->held) return 0;
    while (len > 0) {
      pollfd ready{end->master, POLLOUT, 0};
      if (::poll(&ready, 1, kWriteLimitMs) <= 0) return 0;
      const ssize_t n = ::write(end->master, buf, len);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return 0;
      }
      buf += n;
      len -= static_cast<size_t>(n);
    }
    return 0;
  }

  static int Control(t31_state_t*, void* user_data, int op, const char* num) {
    auto* end = static_cast<End*>(user_data);
    switch (op) {
      case AT_MODEM_CONTROL_CALL:
        end->dial_asked = true;
        end->number = num ? num : "";
        break;
      case AT_MODEM_CONTROL_ANSWER:
        end->answer_asked = true;
        break;
      case AT_MODEM_CONTROL_HANGUP:
      case AT_MODEM_CONTROL_ONHOOK:
        end->hang_up_asked = true;
        break;
      case AT_MODEM_CONTROL_CTS:
        // The modem's send buffer is full: the program waits, as on a port with flow control.
        end->cts = num != nullptr;
        break;
      default:
        break;
    }
    return 0;
  }

  // Reads what the program wrote and notices the port being opened and closed.
  void ReadPort() {
    pollfd ready{master, POLLIN, 0};
    ::poll(&ready, 1, 0);
    const bool now_held = !(ready.revents & POLLHUP);
    if (now_held && !held) {
      held = true;
      *report << Name() << ": port opened.\n" << std::flush;
    }
    if ((ready.revents & POLLIN) && cts) {
      char buffer[512];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) t31_at_rx(modem, buffer, static_cast<int>(n));
      return;
    }
    if (!now_held && held) {
      held = false;
      cts = true;
      *report << Name() << ": port closed (DTR off).\n" << std::flush;
      if (state != State::kIdle) hang_up_asked = true;
      // A fresh modem for the next program.
      t31_call_event(modem, AT_CALL_EVENT_HANGUP);
    }
  }
};

PhoneLine::PhoneLine(std::ostream& report) : report_(report) {
  for (int i = 0; i < 2; ++i) {
    auto end = std::make_unique<End>();
    end->index = i;
    end->report = &report;
    int slave = -1;
    if (::openpty(&end->master, &slave, nullptr, nullptr, nullptr) != 0) Fail("openpty");
    // Raw at once: a terminal's own echo would send the modem its answers back as commands.
    termios settings{};
    if (::tcgetattr(slave, &settings) == 0) {
      ::cfmakeraw(&settings);
      ::tcsetattr(slave, TCSANOW, &settings);
    }
    char name[128];
    if (::ttyname_r(slave, name, sizeof name) != 0) Fail("ttyname");
    end->path = name;
    // Only the program using the port holds the slave, so its closing the port shows here.
    ::close(slave);
    ::fcntl(end->master, F_SETFD, FD_CLOEXEC);
    end->modem =
        t31_init(nullptr, &End::Write, end.get(), &End::Control, end.get(), nullptr, nullptr);
    if (!end->modem) throw std::runtime_error("the fax modem could not start");
    if (std::getenv("PELMORA_FAX_LINE_TRACE")) {
      logging_state_t* logging = t31_get_logging_state(end->modem);
      span_log_set_level(
          logging, int{SPAN_LOG_SHOW_TAG} | int{SPAN_LOG_SHOW_SAMPLE_TIME} | int{SPAN_LOG_FLOW});
      span_log_set_tag(logging, i == 0 ? "Modem 1" : "Modem 2");
    }
    ends_[i] = std::move(end);
  }
  ends_[0]->other = ends_[1].get();
  ends_[1]->other = ends_[0].get();
}

PhoneLine::~PhoneLine() {
  for (auto& end : ends_) {
    if (!end) continue;
    if (end->modem) t31_free(end->modem);
    if (end->master >= 0) ::close(end->master);
  }
}

const std::string& PhoneLine::PortPath(int end) const {
  return ends_[end]->path;
}

void PhoneLine::Step() {
  using State = End::State;
  for (auto& end : ends_) end->ReadPort();

  for (auto& owned : ends_) {
    End& end = *owned;
    End& other = *end.other;
    if (std::exchange(end.dial_asked, false)) {
      if (other.state == State::kIdle) {
        report_ << end.Name() << " dials " << end.number << "; " << other.Name() << " rings.\n"
                << std::flush;
        end.state = State::kDialling;
        other.state = State::kRinging;
        other.rings = 0;
        other.next_ring = Clock::now();
      } else {
        report_ << end.Name() << " dials " << end.number << "; the line is busy.\n" << std::flush;
        t31_call_event(end.modem, AT_CALL_EVENT_BUSY);
      }
    }
    if (std::exchange(end.answer_asked, false)) {
      if (end.state == State::kRinging) {
        report_ << end.Name() << " answers; the call is connected.\n" << std::flush;
        end.state = State::kConnected;
        other.state = State::kConnected;
        connected_once_ = true;
        t31_call_event(end.modem, AT_CALL_EVENT_ANSWERED);
        t31_call_event(other.modem, AT_CALL_EVENT_CONNECTED);
      } else {
        report_ << end.Name() << " answers, but no call is coming in.\n" << std::flush;
        t31_call_event(end.modem, AT_CALL_EVENT_HANGUP);
      }
    }
    if (std::exchange(end.hang_up_asked, false) && end.state != State::kIdle) {
      report_ << end.Name() << " hangs up.\n" << std::flush;
      if (end.state == State::kDialling && other.state == State::kRinging) {
        other.state = State::kIdle;
      } else if (end.state == State::kRinging && other.state == State::kDialling) {
        other.state = State::kIdle;
        t31_call_event(other.modem, AT_CALL_EVENT_NO_ANSWER);
      }
      // A connected other end hears silence from now on and hangs up by itself.
      end.state = State::kIdle;
    }
    if (end.state == State::kRinging && Clock::now() >= end.next_ring) {
      if (end.rings == kRingsBeforeNoAnswer) {
        report_ << end.Name() << " does not answer.\n" << std::flush;
        end.state = State::kIdle;
        other.state = State::kIdle;
        t31_call_event(other.modem, AT_CALL_EVENT_NO_ANSWER);
      } else {
        ++end.rings;
        end.next_ring += kRingInterval;
        t31_call_event(end.modem, AT_CALL_EVENT_ALERTING);
      }
    }
  }

  // Only a connected call carries sound; otherwise the line stays silent.
  const bool joined = ends_[0]->state == State::kConnected && ends_[1]->state == State::kConnected;
  for (auto& end : ends_) {
    const int n = t31_tx(end->modem, end->sent, kChunk);
    std::memset(end->sent + n, 0, sizeof(int16_t) * static_cast<size_t>(kChunk - n));
    for (const int16_t sample : end->sent) end->on_the_way.push_back(joined ? sample : 0);
  }
  for (auto& end : ends_) {
    int16_t heard[kChunk];
    std::deque<int16_t>& coming = end->other->on_the_way;
    std::copy(coming.begin(), coming.begin() + kChunk, heard);
    coming.erase(coming.begin(), coming.begin() + kChunk);
    t31_rx(end->modem, heard, kChunk);
  }
}

bool PhoneLine::Run(int stop_fd) {
  std::optional<Clock::time_point> done_at;
  timespec tick{};
  ::clock_gettime(CLOCK_MONOTONIC, &tick);
  while (true) {
    if (stop_fd >= 0) {
      pollfd stop{stop_fd, POLLIN, 0};
      if (::poll(&stop, 1, 0) > 0) return connected_once_;
    }
    Step();
    // Once both have hung up, the programs still reset their modems before they close the ports.
    const bool on_hook =
        ends_[0]->state == End::State::kIdle && ends_[1]->state == End::State::kIdle;
    if (connected_once_ && on_hook && !done_at) {
      report_ << "Both modems are on hook.\n" << std::flush;
      done_at = Clock::now() + kResetTime;
    }
    if (done_at && ((!ends_[0]->held && !ends_[1]->held) || Clock::now() >= *done_at)) {
      report_ << "The line is done.\n" << std::flush;
      return true;
    }
    tick.tv_nsec += kChunkNanoseconds;
    if (tick.tv_nsec >= 1'000'000'000) {
      tick.tv_nsec -= 1'000'000'000;
      ++tick.tv_sec;
    }
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long long behind =
        (now.tv_sec - tick.tv_sec) * 1'000'000'000LL + now.tv_nsec - tick.tv_nsec;
    if (behind > kLateNanoseconds) tick = now;
    ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &tick, nullptr);
  }
}

}  // namespace pelmora::faxline
