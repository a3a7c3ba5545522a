#include "session/known_answer.h"

#include <chrono>
#include <ctime>

#include "fax/fax_receiver.h"
#include "platform/local_time.h"

namespace pelmora {
namespace {

constexpr std::int64_t kSecondsPerDay = 24 * 60 * 60;

constexpr const char* kMonths[] = {"jan", "feb", "mar", "apr", "maj", "jun",
                                   "jul", "aug", "sep", "okt", "nov", "dec"};

std::chrono::sys_days LocalDate(const std::tm& local) {
  return std::chrono::year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday;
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
  if (lookup.page_count > 0) return text + "svar " + PagesText(lookup.page_count);
  text += "utan svar";
  if (!lookup.outcome.empty()) text += ": " + lookup.outcome;
  return text;
}

int DaysAgo(std::int64_t then, std::int64_t now) {
  if (then >= now) return 0;
  const auto days = LocalDate(LocalTime(static_cast<std::time_t>(now))) -
                    LocalDate(LocalTime(static_cast<std::time_t>(then)));
  return static_cast<int>(days.count());
}

bool AskBeforeCallingAgain(const HistoryLookup& last, std::int64_t now, int limit_days) {
  if (limit_days <= 0 || last.page_count == 0) return false;
  return now - last.time < std::int64_t{limit_days} * kSecondsPerDay;
}

std::string CallAgainQuestion(std::string_view registration, int days_ago) {
  std::string when;
  if (days_ago <= 0) {
    when = "i dag";
  } else if (days_ago == 1) {
    when = "i g\xE5r";
  } else {
    when = "f\xF6r " + std::to_string(days_ago) + " dagar sedan";
  }
  return std::string(registration) + " slogs upp " + when + ". Ringa igen?";
}

}  // namespace pelmora
