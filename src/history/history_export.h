#pragma once
// The history written out for a spreadsheet: one CSV record a lookup, oldest first, after a header
// line: its time (local, 2025-12-12 14:05:00), number, code, outcome, page count and the text read
// from its pages (a blank line between pages). UTF-8 with a byte-order mark, which spreadsheets
// take as the sign of UTF-8; records end in CR LF, and a field holding a comma, a quote, CR or LF
// is quoted with its quotes doubled (RFC 4180).

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "history/history_store.h"

namespace pelmora {

// The header line's fields, in order (UTF-8).
inline constexpr std::string_view kExportHeader = "Tid,Regnr,Kod,Utfall,Sidor,Text";

// `utf8` as one CSV field.
std::string CsvField(std::string_view utf8);

// Writes the whole of `store` to `out`; the number of lookups written. Stops when `out` fails.
std::int64_t WriteHistoryCsv(HistoryStore& store, std::ostream& out);

struct HistoryExport {
  std::int64_t lookups = 0;
  std::string failure;  // empty when the file was written whole; else why not (Windows-1252)
};

// Writes the history to the file `path`, replacing it. A file that could not be written whole is
// removed.
HistoryExport ExportHistory(HistoryStore& store, const std::string& path);

}  // namespace pelmora
