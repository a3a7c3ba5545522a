/*
 * Checks the wording and the yes-or-no decisions built on a registration's last lookup: the status
 * line, the age in days, and the questions put before calling again or while the shared history is
 * out of reach. The fixture fixes the time zone, and the tests pass the current time in as an
 * argument, so results do not depend on the real clock. Nearly all times are offsets from kDec12,
 * and expected texts hold Windows-1252 bytes.
 */
#include "session/known_answer.h"

#include <time.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "scoped_env.h"

namespace pelmora {
namespace {

using test_support::ScopedEnv;

// Stockholm's time, summer time included: days and hours are the user's, not UTC's.
class KnownAnswerTest : public ::testing::Test {
 protected:
  // The zone_ member is built before SetUp runs, so TZ already names Stockholm when tzset reads
  // it.
  void SetUp() override { ::tzset(); }
  void TearDown() override {
    // ScopedEnv has to be destroyed before tzset runs again, or the C library would reread
    // Stockholm's zone. Holding it in an optional lets that happen here and not in the fixture's
    // destructor.
    zone_.reset();
    ::tzset();
  }
  std::optional<ScopedEnv> zone_{std::in_place, "TZ", "Europe/Stockholm"};
};

// 2025-12-12 14:05:00 in Stockholm (UTC+1).
constexpr std::int64_t kDec12 = 1'765'544'700;
constexpr std::int64_t kHour = 60 * 60;
constexpr std::int64_t kDay = 24 * kHour;

// Leaves known_as_of at its default; the test that needs it sets it afterwards.
HistoryLookup Lookup(std::int64_t time, int pages, std::string outcome) {
  HistoryLookup lookup;
  lookup.time = time;
  lookup.registration = "ABC123";
  lookup.page_count = pages;
  lookup.outcome = std::move(outcome);
  return lookup;
}

TEST_F(KnownAnswerTest, StatusTellsWhenAndHowTheLastLookupEnded) {
  // The outcome shows only when there are no pages, and the year only when it differs from that of
  // now: 30 days after 12 December 2025 is 11 January 2026. The October time is 22:01 UTC on the
  // 11th, which is 00:01 on the 12th in Stockholm, so a UTC date would fail.
  const struct {
    const char* name;
    std::int64_t time;
    int pages;
    const char* outcome;
    std::int64_t now;
    const char* text;
  } cases[] = {
      {"one page", kDec12, 1, "Tiden gick ut", kDec12 + kHour,
       "Uppslaget 12 dec 14:05, svar 1 sida"},
      {"pages outrank the outcome", kDec12, 3, "Upptaget.", kDec12,
       "Uppslaget 12 dec 14:05, svar 3 sidor"},
      {"no pages", kDec12, 0, "Upptaget.", kDec12, "Uppslaget 12 dec 14:05, utan svar: Upptaget."},
      {"no outcome yet", kDec12, 0, "", kDec12, "Uppslaget 12 dec 14:05, utan svar"},
      {"Windows-1252 outcome", kDec12, 0, "L\xE4gg P\xE5", kDec12,
       "Uppslaget 12 dec 14:05, utan svar: L\xE4gg P\xE5"},
      {"summer time, one-digit day", 1'751'544'300, 1, "", 1'751'544'300,
       "Uppslaget 3 jul 14:05, svar 1 sida"},
      {"May is maj", 1'747'058'400, 1, "", 1'747'058'400, "Uppslaget 12 maj 16:00, svar 1 sida"},
      {"October is okt, past midnight", 1'760'220'060, 1, "", 1'760'220'060,
       "Uppslaget 12 okt 00:01, svar 1 sida"},
      {"an earlier year shows its year", kDec12, 1, "", kDec12 + 30 * kDay,
       "Uppslaget 12 dec 2025 14:05, svar 1 sida"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.text, KnownAnswerText(Lookup(c.time, c.pages, c.outcome), c.now));
  }
}

TEST_F(KnownAnswerTest, DaysAreCalendarDaysInLocalTime) {
  const std::int64_t midnight = kDec12 - 14 * kHour - 5 * 60;  // 2025-12-12 00:00 in Stockholm
  // Dates are compared, not elapsed hours: 23 hours within one date give 0, 60 seconds across
  // midnight give 1, and 04:00 to 23:00 the next day, 43 hours, still gives 1. The winter time
  // case runs from 15:46 on 25 October to 14:46 on the 27th, so whole 24-hour spans of local clock
  // time would give 1 and not 2. A lookup later than now counts as 0 days.
  const struct {
    const char* name;
    std::int64_t then;
    std::int64_t now;
    int days;
  } cases[] = {
      {"same moment", kDec12, kDec12, 0},
      {"same day, hours apart", midnight, midnight + 23 * kHour, 0},
      {"a minute across midnight", midnight - 60, midnight, 1},
      {"yesterday morning", midnight - 20 * kHour, midnight + 23 * kHour, 1},
      {"three days", kDec12 - 3 * kDay, kDec12, 3},
      {"across the change to winter time", 1'761'400'000, 1'761'400'000 + 2 * kDay, 2},
      {"a clock set back", kDec12 + kDay, kDec12, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.days, DaysAgo(c.then, c.now));
  }
}

// The question comes for an answer younger than the limit; a lookup without pages brought nothing
// to pay twice for.
TEST_F(KnownAnswerTest, AsksForAnAnswerYoungerThanTheLimit) {
  // Unlike DaysAgo, the limit works on elapsed seconds: with limit 1, 23 hours asks although the
  // lookup was on the previous date. The comparison is strict, so 2,591,999 seconds asks at limit
  // 30 and 2,592,000 does not. The largest limit times 86,400 needs 64-bit arithmetic. A negative
  // age counts as young.
  const struct {
    const char* name;
    std::int64_t age;
    int pages;
    int limit;
    bool ask;
  } cases[] = {
      {"an hour, default limit", kHour, 1, 30, true},
      {"29 days", 29 * kDay, 1, 30, true},
      {"a second short of 30 days", 30 * kDay - 1, 2, 30, true},
      {"exactly 30 days", 30 * kDay, 1, 30, false},
      {"31 days", 31 * kDay, 1, 30, false},
      {"limit 0 is off", 0, 1, 0, false},
      {"limit 0, a minute", 60, 1, 0, false},
      {"limit 1, 23 hours", 23 * kHour, 1, 1, true},
      {"limit 1, 25 hours", 25 * kHour, 1, 1, false},
      {"no pages", kHour, 0, 30, false},
      {"a clock set back", -kDay, 1, 30, true},
      {"a limit of many years", 3650 * kDay, 1, 2'147'483'647, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.ask, AskBeforeCallingAgain(Lookup(kDec12 - c.age, c.pages, ""), kDec12, c.limit));
  }
}

TEST_F(KnownAnswerTest, QuestionSaysHowLongAgo) {
  const struct {
    int days;
    const char* text;
  } cases[] = {
      {0, "ABC123 slogs upp i dag. Ringa igen?"},
      {1, "ABC123 slogs upp i g\xE5r. Ringa igen?"},
      {2, "ABC123 slogs upp f\xF6r 2 dagar sedan. Ringa igen?"},
      {3, "ABC123 slogs upp f\xF6r 3 dagar sedan. Ringa igen?"},
      {29, "ABC123 slogs upp f\xF6r 29 dagar sedan. Ringa igen?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.days);
    // No clock change falls in the 29 days before kDec12, so whole multiples of kDay land on 14:05
    // of the intended date.
    EXPECT_EQ(c.text, CallAgainQuestion("ABC123", Lookup(kDec12 - c.days * kDay, 1, ""), kDec12));
  }
}

// An answer known while the shared history's server is away says how old the desk's knowledge
// is, in the status line and in the question alike; one known from the server says nothing more.
TEST_F(KnownAnswerTest, AnAnswerKnownWhileTheServerIsAwaySaysHowOld) {
  // An empty as_of means the answer came from the server, 0 that the server was never reached, and
  // other values are when it last was. That time gets a date only if its day is not today's: 14:15
  // becomes 12 dec 14:15 a day later. The literals break after \xE5 because a hex escape takes in
  // all hex digits that follow, and the d's would join it.
  const struct {
    const char* name;
    std::optional<std::int64_t> as_of;
    std::int64_t now;
    const char* status;
    const char* question;
  } cases[] = {
      {"from the server", std::nullopt, kDec12 + kHour, "Uppslaget 12 dec 14:05, svar 1 sida",
       "ABC123 slogs upp i dag. Ringa igen?"},
      {"reached today", kDec12 + 10 * 60, kDec12 + kHour,
       "Uppslaget 12 dec 14:05, svar 1 sida (enligt historiken fr\xE5n servern, senast n\xE5"
       "dd 14:15)",
       "ABC123 slogs upp i dag (enligt historiken fr\xE5n servern, senast n\xE5"
       "dd 14:15). Ringa igen?"},
      {"reached the day before", kDec12 + 10 * 60, kDec12 + kDay,
       "Uppslaget 12 dec 14:05, svar 1 sida (enligt historiken fr\xE5n servern, senast n\xE5"
       "dd 12 dec 14:15)",
       "ABC123 slogs upp i g\xE5r (enligt historiken fr\xE5n servern, senast n\xE5"
       "dd 12 dec 14:15). Ringa igen?"},
      {"never reached", 0, kDec12 + kHour,
       "Uppslaget 12 dec 14:05, svar 1 sida (enligt den h\xE4r datorn; servern har aldrig "
       "n\xE5tts)",
       "ABC123 slogs upp i dag (enligt den h\xE4r datorn; servern har aldrig n\xE5tts). Ringa "
       "igen?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HistoryLookup lookup = Lookup(kDec12, 1, "");
    lookup.known_as_of = c.as_of;
    EXPECT_EQ(c.status, KnownAnswerText(lookup, c.now));
    EXPECT_EQ(c.question, CallAgainQuestion("ABC123", lookup, c.now));
  }
  // Without pages, the note on age comes after the outcome, whose own full stop is kept.
  HistoryLookup unanswered = Lookup(kDec12, 0, "Upptaget.");
  unanswered.known_as_of = kDec12;
  EXPECT_EQ(
      "Uppslaget 12 dec 14:05, utan svar: Upptaget. (enligt historiken fr\xE5n servern, "
      "senast n\xE5"
      "dd 14:05)",
      KnownAnswerText(unanswered, kDec12));
}

// Ring Upp asks before calling blind once the server has been away longer than the limit, or was
// never reached; the question names when it last was.
TEST_F(KnownAnswerTest, AsksWhenTheServerHasBeenAwayLongerThanTheLimit) {
  // Here never reached is an empty optional, not 0 as in known_as_of. The limit is in minutes and
  // must be exceeded: 300 seconds does not ask, 301 does. That moment is 13:59:59 and is shown as
  // 13:59, cut and not rounded. Limit 0 turns the question off even when the server was never
  // reached.
  const struct {
    const char* name;
    std::optional<std::int64_t> reached;
    int limit;
    bool ask;
    const char* question;
  } cases[] = {
      {"just now", kDec12, 5, false, nullptr},
      {"five minutes ago, the limit", kDec12 - 5 * 60, 5, false, nullptr},
      {"a second past the limit", kDec12 - 5 * 60 - 1, 5, true,
       "Den gemensamma historiken har inte n\xE5tts sedan 13:59: om ABC123 har slagits upp vid "
       "en annan dator sedan dess syns det inte h\xE4r. Ringa \xE4nd\xE5?"},
      {"yesterday", kDec12 - kDay, 5, true,
       "Den gemensamma historiken har inte n\xE5tts sedan 11 dec 14:05: om ABC123 har slagits "
       "upp vid en annan dator sedan dess syns det inte h\xE4r. Ringa \xE4nd\xE5?"},
      {"never", std::nullopt, 5, true,
       "Den gemensamma historiken har aldrig n\xE5tts fr\xE5n den h\xE4r datorn: om ABC123 har "
       "slagits upp vid en annan dator syns det inte h\xE4r. Ringa \xE4nd\xE5?"},
      {"limit 0 is off", std::nullopt, 0, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.ask, AskWhileNotReached(c.reached, kDec12, c.limit));
    // Cases that do not ask carry no text, so the wording is checked only where the question would
    // come up.
    if (c.question) {
      EXPECT_EQ(c.question, NotReachedQuestion("ABC123", c.reached, kDec12));
    }
  }
}

}  // namespace
}  // namespace pelmora
