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
std::unique_ptr<HistoryStore> OpenHistory(const std::string& file, const std::string& server,
                                          const HistoryStore::Notice& notice);

}  // namespace pelmora
