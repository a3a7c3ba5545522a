#pragma once
// What both kinds of history tell the user, in the same words (Windows-1252), and the removal of a
// deleted lookup's page files, which tells of each file it could not remove.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_store.h"

namespace pelmora {

// `where` names the history: "i <its file>" or "p\xE5 servern <server>" here; `kept_here`: the
// lookups are kept on this computer all the same (a shared history's own file),
std::string NewerHistoryNotice(std::string_view where, bool kept_here = false);
// and its file or "servern <server>" here.
std::string NotSavedNewerNotice(std::string_view where);
// `why` in the store's own words, already Windows-1252.
std::string NotReadNotice(std::string_view why);

// A moment for the user, in local time: "14:05" on `now`'s day, "12 dec 14:05" another day of its
// year, "12 dec 2025 14:05" another year's. Seconds since 1970-01-01 UTC.
std::string WhenText(std::int64_t then, std::int64_t now);
// How old a desk's knowledge of the shared history is: "senast n\xE5dd 14:05", or "aldrig n\xE5dd
// fr\xE5n den h\xE4r datorn" without `reached`.
std::string ReachedText(std::optional<std::int64_t> reached, std::int64_t now);

// The shared history's troubles, each as one sentence:
// its server out of reach, with when it was last reached;
std::string UnreachedNotice(std::optional<std::int64_t> reached, std::int64_t now);
// a setting that names a password, which is not sent;
std::string PasswordInSettingNotice();
// the server refusing the login for want of the right password (libpq's `why`), with the line for
// ~/.pgpass that gives it (`pgpass_line`, its password left for the user to fill in).
std::string LoginRefusedNotice(std::string_view where, std::string_view why,
                               std::string_view pgpass_line);

// Removes each file; a file already gone is no failure.
void RemovePageFiles(const std::vector<std::string>& files, const HistoryStore::Notice& notice);

}  // namespace pelmora
