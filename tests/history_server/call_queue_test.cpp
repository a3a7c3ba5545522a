// The firm's queue of calls on a real PostgreSQL server of the test's own: desks as separate
// processes asking and taking at once, a serving desk killed around its dial, the server stopped
// with calls waiting, and rows written straight into the queue by hand.
#include "firm_calls/call_queue.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "call/keypad.h"
#include "firm_calls/firm_request.h"
#include "firm_calls/firm_texts.h"
#include "history/server/pq_connection.h"
#include "platform/cp1252.h"
#include "postgres_server.h"

namespace pelmora {
namespace {

using test_support::PostgresServer;

std::string CodeOf(const std::string& registration) {
  Keypad keypad;
  keypad.BuildTable();
  return keypad.Convert(registration);
}

// A child process that runs `work` with its own connections and ends with its result; the parent
// keeps the pid.
pid_t Desk(const std::function<int()>& work) {
  const pid_t child = ::fork();
  if (child == 0) {
    int result = 1;
    try {
      result = work();
    } catch (...) {
      result = 2;
    }
    ::_exit(result);
  }
  return child;
}

int ExitOf(pid_t child) {
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

class CallQueueTest : public ::testing::Test {
 protected:
  CallQueue::Place Place(const std::string& desk) { return {database_, desk, 5}; }
  std::string One(const std::string& sql) { return PostgresServer::One(database_, sql); }
  std::string StateOf(std::int64_t call) {
    return One("SELECT state FROM pelmora.firm_call WHERE id = " + std::to_string(call));
  }
  std::int64_t AskFor(CallQueue& queue, const std::string& registration, int join_days = 0) {
    return queue.Ask(registration, CodeOf(registration), 10, join_days);
  }

  PostgresServer server_;
  std::string database_ = server_.NewDatabase();
};

// One call through its states: the asking desk sees its place, the serving desk's name, and the
// answer tied to the serving desk's lookup.
TEST_F(CallQueueTest, ACallGoesFromTheAskingDeskToTheServingDeskAndBack) {
  CallQueue kassa1(Place("KASSA-1"));
  CallQueue kassa2(Place("KASSA-2"));
  const std::int64_t first = AskFor(kassa1, "ABC123");
  const std::int64_t second = AskFor(kassa1, "DEF456");
  EXPECT_EQ(1, kassa1.Status(first).place);
  EXPECT_EQ(2, kassa1.Status(second).place);
  EXPECT_EQ("I k\xF6n f\xF6r DEF456: plats 2", AskingDeskText(kassa1.Status(second)));

  const std::optional<TakenCall> taken = kassa2.Take();
  ASSERT_TRUE(taken);
  EXPECT_EQ("ABC123", taken->registration);
  EXPECT_EQ(CodeOf("ABC123"), taken->code);
  EXPECT_EQ("KASSA-1", taken->asking_desks);
  // Committed before anything is dialled: another connection sees it taken, by its desk.
  EXPECT_EQ("taken KASSA-2",
            One("SELECT state || ' ' || serving_desk FROM pelmora.firm_call WHERE id = " +
                std::to_string(taken->call)));
  EXPECT_EQ("Ringer fr\xE5n KASSA-2", AskingDeskText(kassa1.Status(first)));
  EXPECT_EQ(1, kassa1.Status(second).place);

  kassa2.Dialled(taken->call);
  kassa2.CallEnded(taken->call, "Modemet lade p\xE5. (NO CARRIER)", true);
  EXPECT_EQ(FirmCallState::kFaxWait, kassa1.Status(first).state);
  // The serving desk's lookup, as its shared history writes it.
  const std::string lookup =
      One("INSERT INTO pelmora.lookup (share_key, desk, time, registration, code) VALUES "
          "('KASSA-2/1', 'KASSA-2', 1800000000, 'ABC123', '" +
          CodeOf("ABC123") + "') RETURNING id");
  kassa2.Answered(taken->call, 1800000000 - 60);
  const FirmRequestStatus answered = kassa1.Status(first);
  EXPECT_EQ(FirmCallState::kAnswered, answered.state);
  ASSERT_TRUE(answered.lookup);
  EXPECT_EQ(lookup, std::to_string(*answered.lookup));
  // Done with it: the desk holds no lock on it any more, and a sweep leaves it as it is.
  kassa1.Sweep();
  EXPECT_EQ("answered", StateOf(taken->call));
}

// A call that does not get through ends for every desk that asked for it, with the outcome.
TEST_F(CallQueueTest, ACallThatEndsWithoutAnswerTellsWhy) {
  CallQueue asking(Place("KASSA-1"));
  CallQueue serving(Place("KASSA-2"));
  const std::int64_t request = AskFor(asking, "ABC123");
  const std::optional<TakenCall> taken = serving.Take();
  ASSERT_TRUE(taken);
  serving.Dialled(taken->call);
  serving.CallEnded(taken->call, "Upptaget. (BUSY)", false);
  EXPECT_EQ("Samtalet fr\xE5n KASSA-2: Upptaget. (BUSY)", AskingDeskText(asking.Status(request)));
  EXPECT_FALSE(serving.Take());
}

// The same number asked again joins the call that is waiting, being made, or was answered within
// the asking desk's days, and only with the same code; asked again after the question, a new call.
TEST_F(CallQueueTest, TheSameNumberJoinsTheCallItIsAlreadyIn) {
  CallQueue kassa1(Place("KASSA-1"));
  CallQueue kassa3(Place("KASSA-3"));
  CallQueue serving(Place("KASSA-2"));
  const std::int64_t asked = AskFor(kassa1, "ABC123");
  const std::int64_t joined = AskFor(kassa3, "ABC123");
  EXPECT_EQ(kassa1.Status(asked).call, kassa3.Status(joined).call);
  const std::optional<TakenCall> taken = serving.Take();
  ASSERT_TRUE(taken);
  EXPECT_EQ("KASSA-1, KASSA-3", taken->asking_desks);
  EXPECT_EQ(taken->call, kassa3.Status(AskFor(kassa3, "ABC123")).call) << "while being made";
  serving.CallEnded(taken->call, "Modemet lade p\xE5.", true);
  serving.Answered(taken->call, 0);
  EXPECT_EQ(FirmCallState::kAnswered, kassa3.Status(joined).state);

  const std::int64_t within_days = AskFor(kassa3, "ABC123", 30);
  EXPECT_EQ(taken->call, kassa3.Status(within_days).call);
  EXPECT_EQ(FirmCallState::kAnswered, kassa3.Status(within_days).state);
  const std::int64_t asked_again = AskFor(kassa3, "ABC123", 0);
  EXPECT_NE(taken->call, kassa3.Status(asked_again).call);
  EXPECT_EQ(FirmCallState::kWaiting, kassa3.Status(asked_again).state);
  // Another code for the number is no request of the same call.
  const std::int64_t other_code = kassa1.Ask("ABC123", "999999999", 10, 30);
  EXPECT_NE(kassa3.Status(asked_again).call, kassa1.Status(other_code).call);
}

// Five desks, each a process of its own, ask for one number at the same moment: one call.
TEST_F(CallQueueTest, FiveDesksAskingForOneNumberAtOnceMakeOneCall) {
  int go[2];
  ASSERT_EQ(0, ::pipe(go));
  std::vector<pid_t> desks;
  for (int desk = 1; desk <= 5; ++desk) {
    desks.push_back(Desk([&, desk] {
      CallQueue queue(Place("KASSA-" + std::to_string(desk)));
      queue.Reach();
      char byte = 0;
      if (::read(go[0], &byte, 1) != 1) return 3;
      AskFor(queue, "ABC123");
      return 0;
    }));
  }
  ::close(go[0]);
  ASSERT_EQ(5, ::write(go[1], "11111", 5));
  ::close(go[1]);
  for (const pid_t desk : desks) EXPECT_EQ(0, ExitOf(desk));
  EXPECT_EQ("1", One("SELECT count(*) FROM pelmora.firm_call"));
  EXPECT_EQ("5", One("SELECT count(DISTINCT desk) FROM pelmora.call_request"));
}

// Three serving desks, processes of their own, take sixty calls at once: each call is taken by
// one desk alone, none is left, and each desk takes them in the order they were asked.
TEST_F(CallQueueTest, ServingDesksTakingAtOnceTakeEachCallOnce) {
  CallQueue asking(Place("KASSA-1"));
  constexpr int kCalls = 60;
  for (int n = 0; n < kCalls; ++n) {
    const std::string digits = std::to_string(100 + n);
    AskFor(asking, "ABC" + digits);
  }
  int taken[2];
  ASSERT_EQ(0, ::pipe(taken));
  std::vector<pid_t> desks;
  for (int desk = 2; desk <= 4; ++desk) {
    desks.push_back(Desk([&, desk] {
      ::close(taken[0]);
      CallQueue queue(Place("KASSA-" + std::to_string(desk)));
      std::int64_t last = 0;
      while (const std::optional<TakenCall> call = queue.Take()) {
        if (call->call <= last) return 4;
        last = call->call;
        if (::write(taken[1], &call->call, sizeof call->call) != sizeof call->call) return 3;
        queue.Dialled(call->call);
        queue.CallEnded(call->call, "Upptaget.", false);
      }
      return 0;
    }));
  }
  ::close(taken[1]);
  std::vector<std::int64_t> calls;
  std::int64_t call = 0;
  while (::read(taken[0], &call, sizeof call) == sizeof call) calls.push_back(call);
  ::close(taken[0]);
  for (const pid_t desk : desks) EXPECT_EQ(0, ExitOf(desk));
  EXPECT_EQ(static_cast<std::size_t>(kCalls), calls.size());
  EXPECT_EQ(static_cast<std::size_t>(kCalls),
            std::set<std::int64_t>(calls.begin(), calls.end()).size());
  EXPECT_EQ(std::to_string(kCalls),
            One("SELECT count(*) FROM pelmora.firm_call WHERE state = 'ended'"));
}

// A serving desk killed once it has taken a call, before, after or well after its dial: the call
// is never dialled again, and the asking desk is told. A desk still making its call is left alone.
TEST_F(CallQueueTest, AServingDeskKilledAroundItsDialLeavesTheCallUnknown) {
  struct Case {
    const char* name;
    std::function<void(CallQueue&, std::int64_t)> before_death;
    FirmCallState left;
  };
  const Case cases[] = {
      {"taken, not yet dialled", [](CallQueue&, std::int64_t) {}, FirmCallState::kUnknown},
      {"dialled", [](CallQueue& queue, std::int64_t call) { queue.Dialled(call); },
       FirmCallState::kUnknown},
      {"waiting for the fax",
       [](CallQueue& queue, std::int64_t call) {
         queue.Dialled(call);
         queue.CallEnded(call, "Modemet lade p\xE5.", true);
       },
       FirmCallState::kEnded},
  };
  CallQueue asking(Place("KASSA-1"));
  CallQueue living(Place("KASSA-3"));
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    const std::int64_t request = AskFor(asking, "ABC123");
    int ready[2];
    ASSERT_EQ(0, ::pipe(ready));
    const pid_t desk = Desk([&] {
      CallQueue queue(Place("KASSA-2"));
      const std::optional<TakenCall> taken = queue.Take();
      if (!taken) return 3;
      one.before_death(queue, taken->call);
      if (::write(ready[1], "1", 1) != 1) return 3;
      ::pause();
      return 0;
    });
    char byte = 0;
    ASSERT_EQ(1, ::read(ready[0], &byte, 1));
    ::close(ready[0]);
    ::close(ready[1]);
    // Another desk making its own call meanwhile keeps it through every sweep.
    AskFor(asking, "XYZ789");
    const std::optional<TakenCall> own = living.Take();
    ASSERT_TRUE(own);
    ::kill(desk, SIGKILL);
    EXPECT_EQ(100 + SIGKILL, ExitOf(desk));

    // The server ends the killed desk's connection as it notices; the sweep waits for that.
    FirmRequestStatus status = asking.Status(request);
    for (int tries = 0; tries < 200 && !Finished(status.state); ++tries) {
      living.Sweep();
      status = asking.Status(request);
      if (!Finished(status.state)) ::poll(nullptr, 0, 50);
    }
    EXPECT_EQ(one.left, status.state);
    EXPECT_EQ("KASSA-2", status.serving_desk);
    EXPECT_FALSE(living.Take()) << "never dialled again";
    EXPECT_EQ("taken", StateOf(own->call));
    living.CallEnded(own->call, "Upptaget.", false);
  }
  EXPECT_EQ("Ok\xE4nt om samtalet gick fram (fr\xE5n KASSA-2); Ring Upp fr\xE5gar igen.",
            AskingDeskText(asking.Status(1)));
}

// Rows written straight into the queue that break the rules are refused, marked so, and never
// handed to a desk to dial; the good row after them is.
TEST_F(CallQueueTest, HostileRowsAreRefusedAndNeverTaken) {
  struct Row {
    const char* name;
    std::string registration;  // SQL
    std::string code;          // SQL
  };
  const std::string good_code = "'" + CodeOf("ABC123") + "'";
  const Row rows[] = {
      {"a registration of 200 characters", "repeat('A', 200)", good_code},
      {"a code that is not the registration's", "'ABC123'", "'999999999'"},
      {"the code with a command after it", "'ABC123'", "'" + CodeOf("ABC123") + ";H0'"},
      {"a registration with a line break", "'ABC1' || chr(13) || 'H'", good_code},
      {"a semicolon in the number part", "'ABC;H0'", "'212223;H0'"},
      {"a character outside Windows-1252", "'AB' || chr(1046) || '123'", good_code},
      {"lower case the entry never gives", "'abc123'", good_code},
      {"an empty registration", "''", "''"},
      {"a NUL-free control character", "'ABC' || chr(7) || '12'", good_code},
  };
  CallQueue asking(Place("KASSA-1"));
  asking.Reach();
  for (const Row& row : rows) {
    One("INSERT INTO pelmora.firm_call (registration, code, asked, expires, changed) VALUES (" +
        row.registration + ", " + row.code +
        ", 0, extract(epoch FROM now())::bigint + 600, 0) RETURNING id");
  }
  AskFor(asking, "GHI789");
  CallQueue serving(Place("KASSA-2"));
  const std::optional<TakenCall> taken = serving.Take();
  ASSERT_TRUE(taken);
  EXPECT_EQ("GHI789", taken->registration);
  EXPECT_FALSE(serving.Take());
  EXPECT_EQ(
      std::to_string(std::size(rows)),
      One("SELECT count(*) FROM pelmora.firm_call WHERE state = 'refused' AND outcome <> ''"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CheckedRequest checked =
        CheckRequest(One("SELECT " + row.registration), One("SELECT " + row.code));
    EXPECT_FALSE(checked.refusal.empty());
  }
}

// The rule itself, on the requests a desk's own entry could make.
TEST(FirmRequestTest, RequestsTheEntryCouldMakeAreDialledWithTheCodeMadeHere) {
  const char* registrations[] = {"ABC123",
                                 "\xC5\xC4\xD6"
                                 "999",
                                 "XYZ1 3", "ABC12-"};
  for (const char* registration : registrations) {
    SCOPED_TRACE(registration);
    const std::string utf8 = Cp1252ToUtf8(registration);
    const CheckedRequest checked = CheckRequest(utf8, Cp1252ToUtf8(CodeOf(registration)));
    EXPECT_EQ("", checked.refusal);
    EXPECT_EQ(registration, checked.registration);
    EXPECT_EQ(CodeOf(registration), checked.code);
  }
  // Too short for a complete code: the entry's own button would not dial it either.
  EXPECT_FALSE(CheckRequest("ABC", CodeOf("ABC")).refusal.empty());
}

// A request taken back before it is taken is never dialled; one taken already cannot be. A call
// that two desks asked for waits on while one of them still wants it.
TEST_F(CallQueueTest, ARequestIsWithdrawnOnlyWhileItWaits) {
  CallQueue kassa1(Place("KASSA-1"));
  CallQueue kassa3(Place("KASSA-3"));
  CallQueue serving(Place("KASSA-2"));
  const std::int64_t alone = AskFor(kassa1, "ABC123");
  EXPECT_TRUE(kassa1.Withdraw(alone));
  EXPECT_EQ(FirmCallState::kWithdrawn, kassa1.Status(alone).state);
  EXPECT_FALSE(serving.Take());

  const std::int64_t first = AskFor(kassa1, "DEF456");
  const std::int64_t second = AskFor(kassa3, "DEF456");
  EXPECT_TRUE(kassa1.Withdraw(first));
  EXPECT_EQ(FirmCallState::kWithdrawn, kassa1.Status(first).state);
  EXPECT_EQ(FirmCallState::kWaiting, kassa3.Status(second).state);
  const std::optional<TakenCall> taken = serving.Take();
  ASSERT_TRUE(taken);
  EXPECT_EQ("KASSA-3", taken->asking_desks);
  EXPECT_FALSE(kassa3.Withdraw(second));
  EXPECT_EQ(FirmCallState::kTaken, kassa3.Status(second).state);
}

// A request that waits longer than its desk allows ends as not called, and is never taken.
TEST_F(CallQueueTest, ARequestThatWaitsTooLongIsNotCalled) {
  CallQueue asking(Place("KASSA-1"));
  const std::int64_t request = AskFor(asking, "ABC123");
  // Ten minutes and a second later, as the server's clock has it.
  const std::string later_by = "asked = asked - 601, expires = expires - 601";
  One("UPDATE pelmora.firm_call SET " + later_by + " RETURNING id");
  EXPECT_EQ(1, asking.Sweep());
  EXPECT_EQ("Ingen dator ringde upp inom 10 minuter.", AskingDeskText(asking.Status(request)));
  // Found by the serving desk before any sweep, too.
  const std::int64_t later = AskFor(asking, "DEF456");
  One("UPDATE pelmora.firm_call SET " + later_by + " WHERE state = 'waiting' RETURNING id");
  CallQueue serving(Place("KASSA-2"));
  EXPECT_FALSE(serving.Take());
  EXPECT_EQ(FirmCallState::kNotCalled, asking.Status(later).state);
}

// A desk that listens is woken by another desk's request, with no polling.
TEST_F(CallQueueTest, ARequestWakesTheDesksThatListen) {
  CallQueue serving(Place("KASSA-2"));
  serving.Reach();
  ASSERT_GE(serving.Socket(), 0);
  EXPECT_TRUE(serving.Changed().empty());
  CallQueue asking(Place("KASSA-1"));
  const std::int64_t request = AskFor(asking, "ABC123");
  pollfd ready{serving.Socket(), POLLIN, 0};
  ASSERT_EQ(1, ::poll(&ready, 1, 30000));
  std::vector<std::int64_t> changed = serving.Changed();
  for (int tries = 0; tries < 100 && changed.empty(); ++tries) {
    ::poll(&ready, 1, 100);
    changed = serving.Changed();
  }
  EXPECT_EQ(std::vector<std::int64_t>{asking.Status(request).call}, changed);
}

// The server stopped and started with calls waiting: they wait on, the desks connect again, and
// a call taken before the stop is left unknown, its desk's lock gone with the server.
TEST_F(CallQueueTest, CallsWaitThroughTheServerStoppingAndStarting) {
  CallQueue asking(Place("KASSA-1"));
  CallQueue serving(Place("KASSA-2"));
  const std::int64_t first = AskFor(asking, "ABC123");
  const std::int64_t second = AskFor(asking, "DEF456");
  ASSERT_TRUE(serving.Take());
  server_.Kill();
  EXPECT_THROW(serving.Take(), server::ServerError);
  EXPECT_THROW(asking.Status(first), server::ServerError);
  server_.Start();
  // The first statement after the stop finds the old connection gone; the next connects anew.
  for (int tries = 0; tries < 3; ++tries) {
    try {
      asking.Sweep();
      break;
    } catch (const server::ServerError&) {
    }
  }
  EXPECT_EQ(FirmCallState::kUnknown, asking.Status(first).state);
  EXPECT_EQ(FirmCallState::kWaiting, asking.Status(second).state);
  std::optional<TakenCall> taken;
  for (int tries = 0; tries < 3 && !taken; ++tries) {
    try {
      taken = serving.Take();
    } catch (const server::ServerError&) {
    }
  }
  ASSERT_TRUE(taken);
  EXPECT_EQ("DEF456", taken->registration);
}

}  // namespace
}  // namespace pelmora
