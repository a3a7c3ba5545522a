// pelmora-read-page: reads the text on one received fax page. Pelmora runs it for each page it
// receives, so that Tesseract is loaded only while a page is read (see page_text/page_text.h).
//
//   pelmora-read-page PAGE
//
// The page's text goes to standard output in Windows-1252, as the program keeps text; why there is
// none goes to standard error. The exit code says which (page_text/page_reader_exit.h).

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "page_reader/page_recognition.h"
#include "page_text/page_reader_exit.h"
#include "page_text/page_text.h"
#include "platform/cp1252.h"

namespace {

using pelmora::PageReaderExit;

int Ended(PageReaderExit exit) {
  return static_cast<int>(exit);
}

// The page's name as the system gave it; the message from the program's own Windows-1252.
void Say(const std::string& path, std::string_view message) {
  std::fprintf(stderr, "pelmora-read-page: %s: %s\n", path.c_str(),
               pelmora::Cp1252ToUtf8(message).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Anv\xC3\xA4ndning: pelmora-read-page SIDFIL\n", stderr);
    return Ended(PageReaderExit::kUsage);
  }
  const std::string path = argv[1];
#ifdef _WIN32
  // The lines end in a line feed alone, as the program keeps them: no CR put before each.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  try {
    const pelmora::PageRecognition page = pelmora::RecognisePage(path);
    if (page.exit != PageReaderExit::kRead) {
      Say(path, pelmora::NoteFor(page.exit));
      return Ended(page.exit);
    }
    if (std::fwrite(page.text.data(), 1, page.text.size(), stdout) != page.text.size() ||
        std::fflush(stdout) != 0) {
      Say(path, "Texten kunde inte skrivas ut.");
      return Ended(PageReaderExit::kFailed);
    }
    return Ended(PageReaderExit::kRead);
  } catch (const std::exception& error) {
    Say(path, error.what());
    return Ended(PageReaderExit::kFailed);
  }
}
