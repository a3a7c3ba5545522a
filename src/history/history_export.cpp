#include "history/history_export.h"

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/cp1252.h"
#include "platform/local_time.h"

namespace pelmora {
namespace {

constexpr int kBatch = 500;  // lookups read at a time, so that a long history is never held whole
constexpr std::string_view kRecordEnd = "\r\n";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string TimeText(std::int64_t time) {
  const std::tm local = LocalTime(static_cast<std::time_t>(time));
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// The pages' text, Windows-1252: a page not read, or with nothing on it, adds nothing.
std::string PagesText(const HistoryLookup& lookup) {
  std::string text;
  for (const HistoryPage& page : lookup.pages) {
    if (!page.text) continue;
    std::string_view own = *page.text;
    while (!own.empty() && (own.back() == '\n' || own.back() == '\r')) own.remove_suffix(1);
    if (own.empty()) continue;
    if (!text.empty()) text += "\n\n";
    text += own;
  }
  return text;
}

std::string Record(const HistoryLookup& lookup) {
  return CsvField(TimeText(lookup.time)) + ',' + CsvField(Cp1252ToUtf8(lookup.registration)) + ',' +
         CsvField(Cp1252ToUtf8(lookup.code)) + ',' + CsvField(Cp1252ToUtf8(lookup.outcome)) + ',' +
         std::to_string(lookup.page_count) + ',' + CsvField(Cp1252ToUtf8(PagesText(lookup))) +
         std::string(kRecordEnd);
}

}  // namespace

std::string CsvField(std::string_view utf8) {
  if (utf8.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(utf8);
  std::string field = "\"";
  for (const char c : utf8) {
    if (c == '"') field += '"';
    field += c;
  }
  return field + '"';
}

std::int64_t WriteHistoryCsv(HistoryStore& store, std::ostream& out) {
  out << kByteOrderMark << kExportHeader << kRecordEnd;
  std::int64_t written = 0;
  LookupId after = 0;
  for (std::vector<HistoryLookup> batch;
       out && !(batch = store.OldestFirst(after, kBatch)).empty();) {
    for (const HistoryLookup& lookup : batch) {
      out << Record(lookup);
      if (!out) break;
      ++written;
    }
    after = batch.back().id;
  }
  return written;
}

HistoryExport ExportHistory(HistoryStore& store, const std::string& path) {
  HistoryExport result;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const bool opened = out.is_open();
  if (opened) {
    result.lookups = WriteHistoryCsv(store, out);
    out.close();
  }
  if (out) return result;
  const int error = errno;
  // Half a history looks whole in a spreadsheet. Only a plain file we wrote goes: not what could
  // not be opened, nor a device.
  std::error_code ignored;
  if (opened && std::filesystem::is_regular_file(path, ignored)) {
    std::filesystem::remove(path, ignored);
  }
  result.failure = "Historiken kunde inte skrivas till " + Utf8ToCp1252(path) + " (" +
                   Utf8ToCp1252(std::error_code(error, std::generic_category()).message()) + ").";
  return result;
}

}  // namespace pelmora
