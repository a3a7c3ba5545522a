#pragma once
// The known answer: what the history already holds for a registration number as it is typed, and
// whether Ring Upp should ask before paying for the same answer again. Texts are Windows-1252;
// times are seconds since 1970-01-01 UTC, shown in local time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "history/history_store.h"

namespace pelmora {

// When `lookup` was made and how it ended, for the main window's status line:
// "Uppslaget 12 dec 14:05, svar 1 sida" when pages came; otherwise "Uppslaget 12 dec 14:05, utan
// svar: " and the outcome ("Upptaget."), or "utan svar" alone while it has none. A lookup of an
// earlier year than `now`'s shows its year: "Uppslaget 12 dec 2025 14:05". A lookup known from this
// desk's copy while the shared history is away says how old that is: "... (enligt historiken
// fr\xE5n servern, senast n\xE5dd 14:05)".
std::string KnownAnswerText(const HistoryLookup& lookup, std::int64_t now);

// Calendar days in local time from `then` to `now`: 0 the same day, 1 the day before; a `then`
// after `now` (a clock set back) counts as 0.
int DaysAgo(std::int64_t then, std::int64_t now);

// Whether Ring Upp asks before calling again: the number's last lookup brought an answer (a page
// at least) less than `limit_days` whole days before `now`. A limit of 0 never asks.
bool AskBeforeCallingAgain(const HistoryLookup& last, std::int64_t now, int limit_days);

// "ABC123 slogs upp i dag. Ringa igen?", "... i går. ...", "... för 3 dagar sedan. ..."; with
// `last` known from the desk's copy of the shared history, how old that is, as KnownAnswerText.
std::string CallAgainQuestion(std::string_view registration, const HistoryLookup& last,
                              std::int64_t now);

// Whether Ring Upp asks before calling blind: the shared history's server has not answered for
// more than `limit_minutes` before `now` (`reached` as HistoryStore::LastReached gives it; never
// counts as long ago). A limit of 0 never asks.
bool AskWhileNotReached(std::optional<std::int64_t> reached, std::int64_t now, int limit_minutes);

// "Den gemensamma historiken har inte nåtts sedan 14:05: om ABC123 har slagits upp vid en annan
// dator sedan dess syns det inte här. Ringa ändå?"
std::string NotReachedQuestion(std::string_view registration, std::optional<std::int64_t> reached,
                               std::int64_t now);

}  // namespace pelmora
