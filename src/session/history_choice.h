#pragma once
// Which history the session keeps: the file in the data folder, or, with [History] Server set and
// where the program is built with libpq, the history shared on that server with the file as this
// desk's own record.

#include <memory>
#include <string>

#include "history/history_store.h"

namespace pelmora {

// `server` as ReadHistoryServer gives it. A server named where sharing is not built in is told
// through `notice`, and the file is kept alone.
// Why the history named by `server` cannot be used as the settings give it, for a job that must
// have the whole of it (an export): a server named where sharing is not built in, or a setting
// that names a password. "" when it can. Windows-1252.
std::string RefusedHistorySetting(const std::string& server);

std::unique_ptr<HistoryStore> OpenHistory(const std::string& file, const std::string& server,
                                          const HistoryStore::Notice& notice);

}  // namespace pelmora
