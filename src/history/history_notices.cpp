/*
 * Builds the history's Swedish messages as Windows-1252 strings, hence the hex escapes for letters
 * outside ASCII, and deletes page files. The message builders only return text for their caller to
 * show, while RemovePageFiles reports through the callback it is given. UnreachedNotice embeds
 * ReachedText, which embeds WhenText, so a change to the time format shows in all three.
 */
#include "history/history_notices.h"

#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform/cp1252.h"
#include "platform/local_time.h"

namespace pelmora {

std::string NewerHistoryNotice(std::string_view where, bool kept_here) {
  return "Historiken " + std::string(where) +
         " \xE4r fr\xE5n en nyare version av Pelmora och l\xE4mnas or\xF6rd. " +
         (kept_here ? "Uppslagen sparas p\xE5 den h\xE4r datorn." : "Uppslag sparas inte.");
}

std::string NotSavedNewerNotice(std::string_view where) {
  return "Historiken kunde inte sparas: " + std::string(where) +
         " \xE4r fr\xE5n en nyare version av Pelmora.";
}

std::string NotReadNotice(std::string_view why) {
  return "Historiken kunde inte l\xE4sas (" + std::string(why) + ").";
}

// Compares calendar days, not elapsed time: a lookup from 23:50 seen at 00:10 already gets its
// date. The year is checked too, since tm_yday alone would match the same day of another year.
std::string WhenText(std::int64_t then, std::int64_t now) {
  static constexpr const char* kMonths[] = {"jan", "feb", "mar", "apr", "maj", "jun",
                                            "jul", "aug", "sep", "okt", "nov", "dec"};
  const std::tm at = LocalTime(static_cast<std::time_t>(then));
  const std::tm today = LocalTime(static_cast<std::time_t>(now));
  char clock[16];
  std::strftime(clock, sizeof clock, "%H:%M", &at);
  if (at.tm_year == today.tm_year && at.tm_yday == today.tm_yday) return clock;
  // tm_mon counts from 0, so 11 picks "dec"; tm_year counts from 1900, so 125 prints as 2025.
  std::string text = std::to_string(at.tm_mday) + " " + kMonths[at.tm_mon] + " ";
  if (at.tm_year != today.tm_year) text += std::to_string(at.tm_year + 1900) + " ";
  return text + clock;
}

std::string ReachedText(std::optional<std::int64_t> reached, std::int64_t now) {
  // The literal is split because a hex escape takes every hex digit after it: unsplit, the two d's
  // would join \xE5 and make a value too large for a char.
  if (!reached)
    return "aldrig n\xE5"
           "dd fr\xE5n den h\xE4r datorn";
  return "senast n\xE5"
         "dd " +
         WhenText(*reached, now);
}

std::string UnreachedNotice(std::optional<std::int64_t> reached, std::int64_t now) {
  return "Den gemensamma historiken kan inte n\xE5s (" + ReachedText(reached, now) +
         "); uppslagen sparas p\xE5 den h\xE4r datorn.";
}

std::string PasswordInSettingNotice() {
  return "Den gemensamma historikens inst\xE4llning ([History] Server) anger ett l\xF6senord. "
         "L\xF6senordet h\xF6r hemma i ~/.pgpass, inte i inst\xE4llningsfilen; historiken "
         "sparas inte p\xE5 servern.";
}

std::string LoginRefusedNotice(std::string_view where, std::string_view why,
                               std::string_view pgpass_line) {
  return "Den gemensamma historiken p\xE5 " + std::string(where) +
         " tar inte emot inloggningen: l\xF6senordet saknas eller st\xE4mmer inte (" +
         std::string(why) + "). Skriv raden " + std::string(pgpass_line) +
         " med r\xE4tt l\xF6senord i ~/.pgpass och g\xF6r filen privat: chmod 600 ~/.pgpass. "
         "Uppslagen sparas p\xE5 den h\xE4r datorn tills dess.";
}

void RemovePageFiles(const std::vector<std::string>& files, const HistoryStore::Notice& notice) {
  for (const std::string& file : files) {
    // With an error_code, remove does not throw on a file system error, so one stubborn file does
    // not keep the rest from being tried. A missing file sets no error.
    std::error_code removed;
    std::filesystem::remove(file, removed);
    if (removed && notice) {
      notice("Sidfilen " + Utf8ToCp1252(file) + " kunde inte tas bort (" +
             Utf8ToCp1252(removed.message()) + ").");
    }
  }
}

}  // namespace pelmora
