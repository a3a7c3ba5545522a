#include "history/history_notices.h"

#include <filesystem>
#include <system_error>

#include "platform/cp1252.h"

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

void RemovePageFiles(const std::vector<std::string>& files, const HistoryStore::Notice& notice) {
  for (const std::string& file : files) {
    std::error_code removed;
    std::filesystem::remove(file, removed);
    if (removed && notice) {
      notice("Sidfilen " + Utf8ToCp1252(file) + " kunde inte tas bort (" +
             Utf8ToCp1252(removed.message()) + ").");
    }
  }
}

}  // namespace pelmora
