/*
 * Checks the CSV export of the lookup history: how a field is quoted, which records come out and
 * what a failed write reports. Lookups go into a SqliteHistory as Windows-1252, are exported, and
 * are read back by ParseCsv, a strict reader that shares no code with the exporter, so wrong
 * quoting shows as a changed field. The fixture fixes the time zone, as lookups are stored in
 * seconds since 1970 and written in local time.
 */
#include "history/history_export.h"
#include "history/sqlite_history.h"

#include <time.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scoped_env.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

using test_support::ReadBytes;
using test_support::ScopedEnv;
using test_support::TempFolder;

using Records = std::vector<std::vector<std::string>>;

// Reads CSV as a spreadsheet does (RFC 4180), failing the test on what no reader would take.
Records ParseCsv(std::string_view text) {
  Records records;
  std::vector<std::string> record;
  std::string field;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == '"') {
      // The first ++at steps past the opening quote; after that the loop takes one character a
      // turn, commas and line ends included, until a quote that is not doubled.
      for (++at;; ++at) {
        if (at >= text.size()) {
          ADD_FAILURE() << "unclosed quote";
          return records;
        }
        if (text[at] == '"') {
          // Two quotes stand for one. In """" the first opens, the next two give a single '"' and
          // the last closes.
          if (at + 1 < text.size() && text[at + 1] == '"') {
            field += '"';
            ++at;
            continue;
          }
          ++at;
          break;
        }
        field += text[at];
      }
    } else {
      while (at < text.size() && text[at] != ',' && text[at] != '\r') {
        EXPECT_NE('"', text[at]) << "a quote inside an unquoted field";
        EXPECT_NE('\n', text[at]) << "a bare line end";
        field += text[at++];
      }
    }
    // exchange hands the field over and leaves an empty one for the next round, so two commas in a
    // row give an empty field.
    record.push_back(std::exchange(field, {}));
    if (at < text.size() && text[at] == ',') {
      ++at;
      continue;
    }
    // At the end of the text substr gives an empty view and does not throw, so a last record
    // without its line end fails here.
    EXPECT_EQ("\r\n", text.substr(at, 2)) << "a record ends in CR LF";
    at += 2;
    records.push_back(std::exchange(record, {}));
  }
  return records;
}

TEST(HistoryExportTest, FieldsAreQuotedOnlyWhenTheyMustBe) {
  // Some literals are split, as in "r\xC3\xB6" "d", because a hex escape takes in every hex digit
  // that follows and would swallow the d.
  const struct {
    const char* name;
    const char* value;
    const char* field;
  } cases[] = {
      {"plain", "Upptaget.", "Upptaget."},
      {"empty", "", ""},
      {"comma",
       "Volvo, r\xC3\xB6"
       "d",
       "\"Volvo, r\xC3\xB6"
       "d\""},
      {"quote", "modell \"V70\"", "\"modell \"\"V70\"\"\""},
      {"only a quote", "\"", "\"\"\"\""},
      {"line feed", "rad 1\nrad 2", "\"rad 1\nrad 2\""},
      {"carriage return", "a\rb", "\"a\rb\""},
      {"leading and trailing blanks kept", "  ABC 123 ", "  ABC 123 "},
      {"semicolon needs nothing", "a;b", "a;b"},
      {"letters beyond ASCII", "\xC3\xA5\xC3\xA4\xC3\xB6 \xE2\x82\xAC",
       "\xC3\xA5\xC3\xA4\xC3\xB6 \xE2\x82\xAC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.field, CsvField(c.value));
    // ParseCsv wants a finished record, hence the line end. The empty value gives a bare CR LF,
    // which reads as one record with one empty field.
    const Records back = ParseCsv(CsvField(c.value) + "\r\n");
    ASSERT_EQ(1u, back.size());
    EXPECT_EQ((std::vector<std::string>{c.value}), back[0]);
  }
}

class HistoryExportStoreTest : public ::testing::Test {
 protected:
  // The members are built before SetUp, so TZ is already set when tzset reads it.
  void SetUp() override { ::tzset(); }
  void TearDown() override {
    // The old TZ has to be back before tzset runs, or later tests in the process would keep
    // Swedish time.
    zone_.reset();
    ::tzset();
  }

  // A lookup with pages of `texts` (none read for a null one).
  void Add(std::int64_t time, std::string_view registration, std::string_view outcome,
           std::vector<const char*> texts) {
    const LookupId id = store_.AddLookup(time, registration, "212223123").value();
    if (!outcome.empty()) {
      ASSERT_TRUE(store_.SetOutcome(id, outcome));
    }
    for (const char* text : texts) {
      const PageId page = store_.AddPage(id, "/f/page.tif").value();
      // A null text leaves the page without any, while "" stores an empty one; either way the page
      // exists and counts.
      if (text) {
        ASSERT_TRUE(store_.SetPageText(page, text));
      }
    }
  }

  // Optional only so that TearDown can end it early, before the destructors run.
  std::optional<ScopedEnv> zone_{std::in_place, "TZ", "Europe/Stockholm"};
  // Declared before store_, so it is there when the database is created and is removed only after
  // the store is gone.
  TempFolder folder_;
  SqliteHistory store_{folder_.File("history.sqlite")};
};

// Windows-1252 in the history, UTF-8 in the file, every awkward character back as it went in.
TEST_F(HistoryExportStoreTest, EveryLookupOldestFirstInUtf8) {
  Add(1'765'544'700, "ABC123", "L\xE4gg P\xE5",
      {"M\xE4rke: Volvo, V70\nF\xE4rg: \"R\xF6"
       "d\"",
       "Pris: 5 \x80\r\n"});
  Add(1'765'544'760,
      "\xC5\xC4\xD6"
      "000",
      "Upptaget.", {});
  Add(1'765'544'820, "",
      "Fax utan f\xF6reg\xE5"
      "ende samtal",
      {nullptr, ""});
  std::ostringstream out;
  // The count is of lookups; the header line is not included.
  EXPECT_EQ(3, WriteHistoryCsv(store_, out));
  const std::string csv = out.str();
  // The byte order mark must come first in the file. It is cut off before parsing, or it would
  // become part of the "Tid" field.
  ASSERT_EQ("\xEF\xBB\xBF", csv.substr(0, 3));
  const Records records = ParseCsv(std::string_view(csv).substr(3));
  // 1765544700 is 13:05 UTC, 14:05 in Stockholm in winter. Page texts are joined with a blank line
  // between them, and the line end closing the second is gone. The last lookup has two pages but
  // nothing to show for them, so its text is empty.
  const Records expected = {
      {"Tid", "Regnr", "Kod", "Utfall", "Sidor", "Text"},
      {"2025-12-12 14:05:00", "ABC123", "212223123", "L\xC3\xA4gg P\xC3\xA5", "2",
       "M\xC3\xA4rke: Volvo, V70\nF\xC3\xA4rg: \"R\xC3\xB6"
       "d\"\n\nPris: 5 \xE2\x82\xAC"},
      {"2025-12-12 14:06:00",
       "\xC3\x85\xC3\x84\xC3\x96"
       "000",
       "212223123", "Upptaget.", "0", ""},
      {"2025-12-12 14:07:00", "", "212223123",
       "Fax utan f\xC3\xB6reg\xC3\xA5"
       "ende samtal",
       "2", ""},
  };
  EXPECT_EQ(expected, records);
}

TEST_F(HistoryExportStoreTest, AnEmptyHistoryGivesTheHeaderAlone) {
  const std::string path = folder_.File("tom.csv");
  const HistoryExport result = ExportHistory(store_, path);
  EXPECT_EQ("", result.failure);
  EXPECT_EQ(0, result.lookups);
  // "none" stands in for a file that cannot be read, so that a missing file fails the comparison.
  EXPECT_EQ("\xEF\xBB\xBFTid,Regnr,Kod,Utfall,Sidor,Text\r\n", ReadBytes(path).value_or("none"));
}

// More lookups than are read at a time: each once, in order.
TEST_F(HistoryExportStoreTest, ALongHistoryIsWrittenWhole) {
  // The number stays within 100 to 999 and starts over at n = 900, so lookups 0 and 900 are both
  // AAA100: a repeated registration must still get a record of its own.
  for (int n = 0; n < 1234; ++n)
    Add(1'765'544'700 + n, "AAA" + std::to_string(100 + n % 900), "", {});
  const std::string path = folder_.File("alla.csv");
  const HistoryExport result = ExportHistory(store_, path);
  EXPECT_EQ("", result.failure);
  EXPECT_EQ(1234, result.lookups);
  const std::string csv = ReadBytes(path).value_or("");
  const Records records = ParseCsv(std::string_view(csv).substr(3));
  // 1234 lookups and the header.
  ASSERT_EQ(1235u, records.size());
  for (int n = 0; n < 1234; ++n) {
    ASSERT_EQ("AAA" + std::to_string(100 + n % 900), records[static_cast<std::size_t>(n) + 1][1]);
  }
}

TEST_F(HistoryExportStoreTest, AFileThatCannotBeWrittenIsToldAndNothingIsLeft) {
  Add(1'765'544'700, "ABC123", "", {});
  // The first two paths fail when opened. /dev/full can be opened but refuses the data, so that
  // failure shows only on writing.
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"no such folder", folder_.File("saknas/export.csv")},
      {"a folder", folder_.Path().string()},
      {"a full device", "/dev/full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HistoryExport result = ExportHistory(store_, c.path);
    // Position 0 means the message begins this way. The reason in the parentheses comes from the
    // system and varies, so only the text around it is checked.
    EXPECT_EQ(0u, result.failure.find("Historiken kunde inte skrivas till " + c.path + " ("))
        << result.failure;
    EXPECT_NE(std::string::npos, result.failure.find(").")) << result.failure;
  }
  // A failed export must not create the missing folder, nor remove what already stood at the path
  // while clearing up after itself.
  EXPECT_FALSE(std::filesystem::exists(folder_.File("saknas")));
  EXPECT_TRUE(std::filesystem::is_directory(folder_.Path()));
  EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

}  // namespace
}  // namespace pelmora
