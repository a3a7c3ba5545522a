#include "page_text/page_text.h"

#include <memory>
#include <vector>

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "page_text/page_image.h"
#include "platform/cp1252.h"
#include "platform/errors.h"

namespace pelmora {
namespace {

// Fax dots are nearly square at 204 x 196 once a normal page's rows are doubled.
constexpr int kDotsPerInch = 204;
// A page of dense type reads in well under a second; one that takes this long is not text.
constexpr int kReadingLimitMs = 60'000;

bool StopAsked(void* stop, int) {
  return stop != nullptr && static_cast<const std::atomic<bool>*>(stop)->load();
}

// Tesseract's lines, each without the blanks at its end, and none before the first or after the
// last.
std::string Tidy(std::string_view text) {
  std::string tidy;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
      line.remove_suffix(1);
    }
    tidy.append(line);
    tidy += '\n';
    start = end + 1;
  }
  while (!tidy.empty() && tidy.back() == '\n') tidy.pop_back();
  const std::size_t first = tidy.find_first_not_of('\n');
  return first == std::string::npos ? std::string() : tidy.substr(first);
}

// One thread a page: Tesseract's own parallel loops would compete with the other pages' readers
// and the window for the same cores, and their helper threads would stay.
void KeepToOneThread() {
#ifdef _OPENMP
  omp_set_num_threads(1);
  omp_set_max_active_levels(0);
#endif
}

PageText Note(std::string_view note) {
  return PageText{"", std::string(note)};
}

}  // namespace

PageText ReadPageText(const std::string& path, const std::atomic<bool>* stop) {
  std::optional<PageImage> page = LoadPage(path);
  if (!page) return Note(kPageUnreadable);
  if (Speckled(*page)) page = MedianFiltered(*page);

  KeepToOneThread();

  tesseract::TessBaseAPI api;
  if (api.Init(nullptr, "swe", tesseract::OEM_LSTM_ONLY) != 0) return Note(kNoSwedishReader);
  api.SetVariable("debug_file", "/dev/null");
  // A fax has no light type on dark ground; looking for it costs a tenth of the time.
  api.SetVariable("tessedit_do_invert", "0");

  std::vector<unsigned char> grey(page->black.size());
  for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = page->black[i] ? 0 : 255;
  api.SetImage(grey.data(), page->width, page->height, 1, page->width);
  api.SetSourceResolution(kDotsPerInch);

  tesseract::ETEXT_DESC monitor;
  monitor.cancel = StopAsked;
  monitor.cancel_this = const_cast<std::atomic<bool>*>(stop);
  monitor.set_deadline_msecs(kReadingLimitMs);
  if (api.Recognize(&monitor) != 0) {
    return Note(stop != nullptr && stop->load() ? kReadingStopped : kPageUnreadable);
  }
  if (stop != nullptr && stop->load()) return Note(kReadingStopped);
  const std::unique_ptr<char[]> utf8(api.GetUTF8Text());
  const std::string text = Tidy(Utf8ToCp1252(utf8 ? utf8.get() : ""));
  if (text.find_first_not_of(" \n") == std::string::npos) return Note(kNoTextOnPage);
  return PageText{text, ""};
}

PageReading::PageReading(std::string path) {
  thread_ = std::thread([this, path = std::move(path)] {
    try {
      result_ = ReadPageText(path, &stop_);
    } catch (...) {
      // Out of memory, mostly: the page stays without text like any other it cannot read.
      result_ = Note(kPageUnreadable);
    }
    done_.store(true, std::memory_order_release);
    done_signal_.Raise();
  });
}

PageReading::~PageReading() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

}  // namespace pelmora
