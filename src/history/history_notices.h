#pragma once
// What both kinds of history tell the user, in the same words (Windows-1252), and the removal of a
// deleted lookup's page files, which tells of each file it could not remove.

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

// Removes each file; a file already gone is no failure.
void RemovePageFiles(const std::vector<std::string>& files, const HistoryStore::Notice& notice);

}  // namespace pelmora
