#include "page_reader/page_recognition.h"

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "page_reader/page_image.h"
#include "platform/cp1252.h"
#include "platform/program_files.h"

namespace pelmora {
namespace {

// Fax dots are nearly square at 204 x 196 once a normal page's rows are doubled.
constexpr int kDotsPerInch = 204;
// A page of dense type reads in well under a second; one that takes this long is not text.
constexpr int kReadingLimitMs = 60'000;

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

PageRecognition Without(PageReaderExit exit) {
  return PageRecognition{exit, ""};
}

// The Swedish model shipped beside the reader, in tessdata (the Windows installer puts it there),
// before any other Tesseract of the system that TESSDATA_PREFIX may name; "" for Tesseract's own
// folder (Debian's tesseract-ocr-swe).
std::string ModelFolder() {
  const std::string self = RunningProgramPath();
  const std::size_t end = self.find_last_of(kFolderSeparators);
  if (end == std::string::npos) return "";
  const std::string folder = self.substr(0, end + 1) + "tessdata";
  return PathExists(folder + "/swe.traineddata") ? folder : "";
}

}  // namespace

PageRecognition RecognisePage(const std::string& path) {
  // Opened once only: the page may come through a pipe.
  std::optional<PageImage> page = LoadPage(path);
  if (!page) {
    std::error_code error;
    const bool there = std::filesystem::exists(path, error);
    return Without(there ? PageReaderExit::kUnreadable : PageReaderExit::kMissing);
  }
  if (Speckled(*page)) page = MedianFiltered(*page);

  KeepToOneThread();

  tesseract::TessBaseAPI api;
  const std::string models = ModelFolder();
  if (api.Init(models.empty() ? nullptr : models.c_str(), "swe", tesseract::OEM_LSTM_ONLY) != 0) {
    return Without(PageReaderExit::kNoSwedishModel);
  }
  api.SetVariable("debug_file", "/dev/null");
  // A fax has no light type on dark ground; looking for it costs a tenth of the time.
  api.SetVariable("tessedit_do_invert", "0");
  // The page as one column of lines: a frame or a picture beside the text makes Tesseract's
  // default (a single block of text) stop after the first line.
  api.SetPageSegMode(tesseract::PSM_SINGLE_COLUMN);

  std::vector<unsigned char> grey(page->black.size());
  for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = page->black[i] ? 0 : 255;
  api.SetImage(grey.data(), page->width, page->height, 1, page->width);
  api.SetSourceResolution(kDotsPerInch);

  tesseract::ETEXT_DESC monitor;
  monitor.set_deadline_msecs(kReadingLimitMs);
  if (api.Recognize(&monitor) != 0) return Without(PageReaderExit::kUnreadable);
  const std::unique_ptr<char[]> utf8(api.GetUTF8Text());
  std::string text = Tidy(Utf8ToCp1252(utf8 ? utf8.get() : ""));
  if (text.find_first_not_of(" \n") == std::string::npos) return Without(PageReaderExit::kNoText);
  return PageRecognition{PageReaderExit::kRead, std::move(text)};
}

}  // namespace pelmora
