/*
 * Puts the choice of history behind the one HistoryStore interface: PELMORA_SHARED_HISTORY settles
 * at build time whether a server can be used, and an empty `server` means the local file alone in
 * either build. RefusedHistorySetting only words the objection; OpenHistory does not consult it,
 * so a caller that needs the complete history has to ask it first.
 */
#include "session/history_choice.h"

#include <filesystem>

#include "history/sqlite_history.h"
#include "platform/computer_name.h"
#ifdef PELMORA_SHARED_HISTORY
#include "history/history_notices.h"
#include "history/server/pq_connection.h"
#include "history/server/shared_history.h"
#endif

namespace pelmora {
namespace {

constexpr const char* kCannotShare =
    "Den h\xE4r versionen av Pelmora kan inte dela historiken p\xE5 en server "
    "([History] Server)";

}  // namespace

std::string RefusedHistorySetting(const std::string& server) {
  if (server.empty()) return "";
#ifdef PELMORA_SHARED_HISTORY
  if (server::NamesPassword(server)) return PasswordInSettingNotice();
  return "";
#else
  return std::string(kCannotShare) + ".";
#endif
}

std::unique_ptr<HistoryStore> OpenHistory(const std::string& file, const std::string& server,
                                          const HistoryStore::Notice& notice) {
  if (!server.empty()) {
#ifdef PELMORA_SHARED_HISTORY
    // Other desks' pages are copied beside the history as they are opened.
    PgHistory::Place place;
    place.server = server;
    place.desk = ComputerName();
    // "/data/history.db" gives "/data/shared-pages"; a bare file name gives a path relative to the
    // current folder.
    place.page_copies = (std::filesystem::path(file).parent_path() / "shared-pages").string();
    return std::make_unique<SharedHistory>(file, std::move(place), notice);
#else
    if (notice) {
      notice(std::string(kCannotShare) + "; uppslagen sparas p\xE5 den h\xE4r datorn.");
    }
#endif
  }
  return std::make_unique<SqliteHistory>(file, notice);
}

}  // namespace pelmora
