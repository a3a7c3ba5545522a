/*
 * Words the texts about earlier lookups and decides when to ask before a new call. Wording goes by
 * local calendar days, through DaysAgo, while the limits go by elapsed seconds, so the two can
 * differ for the same lookup. AsOf supplies the tail that both lookup texts end with.
 */
#include "session/known_answer.h"

#include <chrono>
#include <ctime>

#include "fax/fax_receiver.h"
#include "history/history_notices.h"
#include "platform/local_time.h"

namespace pelmora {
namespace {

constexpr std::int64_t kSecondsPerDay = 24 * 60 * 60;

constexpr const char* kMonths[] = {"jan", "feb", "mar", "apr", "maj", "jun",
                                   "jul", "aug", "sep", "okt", "nov", "dec"};

// tm counts years from 1900 and months from 0, so {125, 11, 12} becomes 12 December 2025.
// Subtracting two such dates counts whole days, untouched by the 23 or 25 hour days of clock
// changes.
std::chrono::sys_days LocalDate(const std::tm& local) {
  return std::chrono::year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday;
}

// How old a lookup known while the shared history is away is; "" for one known from the server.
std::string AsOf(const HistoryLookup& lookup, std::int64_t now) {
  if (!lookup.known_as_of) return "";
  if (*lookup.known_as_of == 0) {
    return " (enligt den h\xE4r datorn; servern har aldrig n\xE5tts)";
  }
  return " (enligt historiken fr\xE5n servern, " + ReachedText(lookup.known_as_of, now) + ")";
}

}  // namespace

std::string KnownAnswerText(const HistoryLookup& lookup, std::int64_t now) {
  const std::tm then = LocalTime(static_cast<std::time_t>(lookup.time));
  const std::tm today = LocalTime(static_cast<std::time_t>(now));
  char time[16];
  std::strftime(time, sizeof time, "%H:%M", &then);
  std::string text = "Uppslaget " + std::to_string(then.tm_mday) + " " + kMonths[then.tm_mon];
  if (then.tm_year != today.tm_year) text += " " + std::to_string(then.tm_year + 1900);
  text += std::string(" ") + time + ", ";
  // Pages settle the wording: once there is one, a stored outcome is not shown.
  if (lookup.page_count > 0)
    return text + "svar " + PagesText(lookup.page_count) + AsOf(lookup, now);
  text += "utan svar";
  if (!lookup.outcome.empty()) text += ": " + lookup.outcome;
  return text + AsOf(lookup, now);
}

int DaysAgo(std::int64_t then, std::int64_t now) {
  if (then >= now) return 0;
  // From 23:50 to 00:10 the next day is 1, though only twenty minutes have passed.
  const auto days = LocalDate(LocalTime(static_cast<std::time_t>(now))) -
                    LocalDate(LocalTime(static_cast<std::time_t>(then)));
  return static_cast<int>(days.count());
}

bool AskBeforeCallingAgain(const HistoryLookup& last, std::int64_t now, int limit_days) {
  if (limit_days <= 0 || last.page_count == 0) return false;
  // With a limit of 1, 86399 seconds still asks and 86400 does not. The limit is widened before
  // multiplying so that a large one cannot overflow int.
  return now - last.time < std::int64_t{limit_days} * kSecondsPerDay;
}

std::string CallAgainQuestion(std::string_view registration, const HistoryLookup& last,
                              std::int64_t now) {
  const int days_ago = DaysAgo(last.time, now);
  std::string when;
  if (days_ago <= 0) {
    when = "i dag";
  } else if (days_ago == 1) {
    when = "i g\xE5r";
  } else {
    when = "f\xF6r " + std::to_string(days_ago) + " dagar sedan";
  }
  return std::string(registration) + " slogs upp " + when + AsOf(last, now) + ". Ringa igen?";
}

bool AskWhileNotReached(std::optional<std::int64_t> reached, std::int64_t now, int limit_minutes) {
  if (limit_minutes <= 0) return false;
  // The bound is exclusive: with a limit of 10, 600 seconds passes and 601 asks. `*reached` is
  // read only when there is a value.
  return !reached || now - *reached > std::int64_t{limit_minutes} * 60;
}

std::string NotReachedQuestion(std::string_view registration, std::optional<std::int64_t> reached,
                               std::int64_t now) {
  const std::string when = reached ? "inte n\xE5tts sedan " + WhenText(*reached, now)
                                   : "aldrig n\xE5tts fr\xE5n den h\xE4r datorn";
  // "sedan dess" points back to the time in `when`, so it is left out when there is none.
  return "Den gemensamma historiken har " + when + ": om " + std::string(registration) +
         " har slagits upp vid en annan dator" + (reached ? " sedan dess" : "") +
         " syns det inte h\xE4r. Ringa \xE4nd\xE5?";
}

}  // namespace pelmora
