// efax's session log in the character set of the user's locale, as the receiver takes it in: line
// by line into Windows-1252, then read for what it reports. A report's path or words are a part of
// its own line, never more.
// Input: the character set (a byte), then the log.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fax/efax.h"
#include "fuzz_input.h"
#include "platform/locale_text.h"

using namespace pelmora;
using namespace pelmora::fuzz;

namespace {

// What nl_langinfo(CODESET) names in the locales efax may run in, one iconv does not know, and the
// C locale's.
const std::string kCodesets[] = {"UTF-8",  "ISO-8859-1", "ISO-8859-15",    "CP1252",
                                 "KOI8-R", "UTF-7",      "ANSI_X3.4-1968", "NO-SUCH-SET"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const std::string& codeset = kCodesets[input.Byte() % std::size(kCodesets)];
  std::string_view log = input.Rest();

  while (!log.empty()) {
    const std::size_t end = std::min(log.find('\n'), log.size());
    const std::string_view raw = log.substr(0, end);
    log.remove_prefix(std::min(end + 1, log.size()));

    const std::string line = LocaleTextToCp1252(raw, codeset);
    // One byte of the code page for each character, and at most one character for each byte.
    if (line.size() > raw.size() || line.find('\n') != std::string::npos) std::abort();
    const EfaxReport report = ParseEfaxLine(line);
    if (line.find(report.path) == std::string::npos ||
        line.find(report.text) == std::string::npos) {
      std::abort();
    }
    using Kind = EfaxReport::Kind;
    const bool has_path = report.kind == Kind::kPageReceived || report.kind == Kind::kPageWritten ||
                          report.kind == Kind::kPageRemoved;
    if ((!has_path && !report.path.empty()) ||
        (report.kind != Kind::kError && !report.text.empty())) {
      std::abort();
    }
  }
  return 0;
}
