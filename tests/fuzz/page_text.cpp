// The text page reading gives (Tesseract's UTF-8), as the core takes it in: into Windows-1252,
// kept with its page in the history, given back as it was kept and found by its words.
// Input: the text as UTF-8.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "history_store_folder.h"
#include "platform/cp1252.h"

using namespace pelmora;
using namespace pelmora::fuzz;

namespace {

bool IsAsciiWordByte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The first word of plain letters and digits that begins a word of the index: one at the start or
// after a byte that cannot be part of a word; empty when there is none.
std::string_view FirstWord(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const bool starts = at == 0 || (static_cast<unsigned char>(text[at - 1]) < 0x80 &&
                                    !IsAsciiWordByte(text[at - 1]));
    if (!starts || !IsAsciiWordByte(text[at])) continue;
    std::size_t end = at;
    while (end < text.size() && IsAsciiWordByte(text[end])) ++end;
    return text.substr(at, end - at);
  }
  return {};
}

struct Page {
  LookupId lookup = 0;
  PageId page = 0;
};

const Page& OnePage() {
  static const Page page = [] {
    HistoryStore& store = FuzzHistory();
    Page made;
    made.lookup = store.AddLookup(1'800'000'000, "QQ", "1").value_or(0);
    made.page = store.AddPage(made.lookup, "/f/p.001").value_or(0);
    if (made.page == 0) std::abort();
    return made;
  }();
  return page;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Tesseract gives its text as a C string: it ends at the first zero byte.
  std::string_view utf8(reinterpret_cast<const char*>(data), size);
  utf8 = utf8.substr(0, utf8.find('\0'));
  const std::string text = Utf8ToCp1252(utf8);
  // At most a byte of the code page for each character read; the code page's own text comes back
  // as it went.
  if (text.size() > utf8.size() || Utf8ToCp1252(Cp1252ToUtf8(text)) != text) std::abort();

  HistoryStore& store = FuzzHistory();
  const Page& page = OnePage();
  if (!store.SetPageText(page.page, text)) std::abort();
  const std::optional<HistoryLookup> kept = store.Get(page.lookup);
  if (!kept || kept->pages.size() != 1 || kept->pages[0].text != text) std::abort();

  const std::string_view word = FirstWord(text);
  if (!word.empty()) {
    const std::vector<HistoryLookup> found = store.Search(word, 0, 10);
    if (found.size() != 1 || found[0].id != page.lookup) std::abort();
  }
  return 0;
}
