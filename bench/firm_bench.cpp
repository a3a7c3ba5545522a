// The firm's queue of calls on a PostgreSQL server of the benchmark's own: how long Ring Upp at a
// desk without a modem takes to become the serving desk's first byte to its modem (the median of
// 20, at most 250 ms on a local server), and 1,000 requests from five desks, each a process of its
// own, served by one desk whose simulated modem answers at once: none lost, none dialled twice,
// taken in the order asked, and the time each took. Fails when a figure is over its bound.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "call/keypad.h"
#include "firm_calls/call_queue.h"
#include "firm_calls/firm_desk.h"
#include "firm_desk_fixture.h"
#include "postgres_server.h"
#include "session/session.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

using Clock = std::chrono::steady_clock;
using test_support::PostgresServer;
using test_support::TempFolder;

constexpr int kLatencyRounds = 20;
constexpr double kLatencyBoundMs = 250;
constexpr int kDesks = 5;
constexpr int kPerDesk = 200;

class QuietFirmView : public FirmCallView {
 public:
  void ShowFirmStatus(std::string_view) override {}
  void ShowFirmAnswer(const HistoryLookup&) override {}
  void WatchFirmQueue(int fd) override { watched = fd; }
  int watched = -1;
};

using Desk = test_support::DeskOfTheFirm<QuietFirmView>;
using test_support::ReadableWithin;

// The simulated modem answers BUSY at once, and the call ends as the window would end it.
void AnswerBusy(Desk& desk) {
  desk.modem.Say("\r\nBUSY\r\n");
  ReadableWithin(desk.controls.watched, 10000);
  desk.session->Call().PortReadable();
}

double Ms(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

std::string Registration(int desk, int n) {
  std::string digits = std::to_string(n);
  digits.insert(0, 3 - digits.size(), '0');
  return std::string("AA") + static_cast<char>('A' + desk) + digits;
}

// The serving desk, a process of its own as at a firm: it wakes on the queue's socket and on its
// port, and makes each call the queue gives it until it is ended.
[[noreturn]] void ServeUntilKilled(Desk& serving) {
  for (;;) {
    serving.session->FirmWake();
    pollfd ready[2] = {{serving.view.watched, POLLIN, 0}, {serving.controls.watched, POLLIN, 0}};
    ::poll(ready, serving.controls.watched >= 0 ? 2 : 1, 1000);
    if (serving.controls.watched >= 0 && (ready[1].revents & POLLIN)) {
      serving.session->Call().PortReadable();
    }
  }
}

bool Latency(const std::string& database, TempFolder& folder) {
  const std::string common = "[History]\r\nServer=" + database + "\r\n[Calls]\r\n";
  Desk serving(folder, "serving", "[Config]\r\nFaxNr=0899999\r\n" + common + "ServeFirm=1\r\n");
  std::fflush(stdout);
  const pid_t serving_desk = ::fork();
  if (serving_desk == 0) ServeUntilKilled(serving);
  Desk asking(folder, "asking", "[Config]\r\nFaxNr=0811111\r\n" + common + "Modem=firm\r\n");
  std::vector<double> times;
  for (int round = 0; round < kLatencyRounds; ++round) {
    asking.session->Keys().Convert(Registration(7, round));
    const Clock::time_point pressed = Clock::now();
    asking.session->Call().ButtonPress();
    if (!ReadableWithin(serving.modem.Master(), 30000)) break;
    times.push_back(Ms(Clock::now() - pressed));
    serving.DialLine();
    serving.modem.Say("\r\nBUSY\r\n");
    // The call has ended at the serving desk once the queue says so.
    while (PostgresServer::One(database,
                               "SELECT count(*) FROM pelmora.firm_call WHERE state IN "
                               "('waiting', 'taken', 'dialled')") != "0") {
      ReadableWithin(asking.view.watched, 1000);
      asking.session->FirmWake();
    }
  }
  ::kill(serving_desk, SIGKILL);
  ::waitpid(serving_desk, nullptr, 0);
  if (times.size() != static_cast<std::size_t>(kLatencyRounds)) {
    std::printf("The serving desk dialled %zu of %d calls\n", times.size(), kLatencyRounds);
    return false;
  }
  std::sort(times.begin(), times.end());
  const double median = (times[kLatencyRounds / 2 - 1] + times[kLatencyRounds / 2]) / 2;
  std::printf(
      "Ring Upp to the serving desk's first byte: median %.1f ms, fastest %.1f, slowest "
      "%.1f (bound %.0f ms)\n",
      median, times.front(), times.back(), kLatencyBoundMs);
  // Before the next fork: a child's copy of the buffer would print it again.
  std::fflush(stdout);
  return median <= kLatencyBoundMs;
}

bool Throughput(const std::string& database, TempFolder& folder) {
  // Five desks ask at once, each a process of its own.
  std::vector<pid_t> desks;
  for (int desk = 0; desk < kDesks; ++desk) {
    const pid_t child = ::fork();
    if (child == 0) {
      int result = 0;
      try {
        CallQueue queue({database, "KASSA-" + std::to_string(desk + 1), 5});
        Keypad keypad;
        keypad.BuildTable();
        for (int n = 0; n < kPerDesk; ++n) {
          queue.Ask(Registration(desk, n), keypad.Convert(Registration(desk, n)), 60, 0);
        }
      } catch (...) {
        result = 1;
      }
      ::_exit(result);
    }
    desks.push_back(child);
  }
  bool asked = true;
  for (const pid_t desk : desks) {
    int status = 0;
    ::waitpid(desk, &status, 0);
    asked = asked && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  if (!asked) {
    std::printf("A desk could not ask\n");
    return false;
  }
  const std::string common = "[History]\r\nServer=" + database + "\r\n[Calls]\r\n";
  Desk serving(folder, "serving-all", "[Config]\r\nFaxNr=0899999\r\n" + common + "ServeFirm=1\r\n");
  std::vector<std::string> dialled;
  const Clock::time_point start = Clock::now();
  for (;;) {
    serving.session->FirmWake();
    if (!serving.session->Call().Calling()) {
      if (PostgresServer::One(
              database, "SELECT count(*) FROM pelmora.firm_call WHERE state = 'waiting'") == "0") {
        break;
      }
      ReadableWithin(serving.view.watched, 1000);
      continue;
    }
    dialled.push_back(serving.DialLine());
    AnswerBusy(serving);
  }
  const double per_request = Ms(Clock::now() - start) / static_cast<double>(dialled.size());
  const std::set<std::string> distinct(dialled.begin(), dialled.end());
  // In the order asked: the calls' ids, oldest first, against the dial lines' codes.
  Keypad keypad;
  keypad.BuildTable();
  const std::vector<std::string> order =
      PostgresServer::Query(database, "SELECT registration FROM pelmora.firm_call ORDER BY id");
  bool in_order = order.size() == dialled.size();
  for (std::size_t n = 0; in_order && n < order.size(); ++n) {
    // The code stands between the pauses before it and the '#' that ends it.
    in_order = dialled[n].find(keypad.Convert(order[n]) + "#") != std::string::npos;
  }
  const std::string ended =
      PostgresServer::One(database, "SELECT count(*) FROM pelmora.firm_call WHERE state = 'ended'");
  const std::size_t total = static_cast<std::size_t>(kDesks * kPerDesk);
  std::printf("%zu requests from %d desks: %zu dialled, %zu distinct, %s ended, %s; %.2f ms each\n",
              total, kDesks, dialled.size(), distinct.size(), ended.c_str(),
              in_order ? "in order" : "NOT in order", per_request);
  std::fflush(stdout);
  return dialled.size() == total && distinct.size() == total && ended == std::to_string(total) &&
         in_order;
}

}  // namespace
}  // namespace pelmora

int main() {
  using namespace pelmora;
  try {
    TempFolder folder;
    PostgresServer server;
    const bool fast = Latency(server.NewDatabase(), folder);
    const bool whole = Throughput(server.NewDatabase(), folder);
    return fast && whole ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 2;
  }
}
