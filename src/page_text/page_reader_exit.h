#pragma once
// How pelmora-read-page, the program that reads a page's text, ends: its exit codes, shared by the
// reader and the program that runs it. The page's text is on its standard output only with kRead.

namespace pelmora {

enum class PageReaderExit : int {
  kRead = 0,            // the text on standard output, Windows-1252, ending at its last line
  kNoText = 1,          // a page, but no text on it
  kUnreadable = 2,      // the file holds no page: damaged, cut short, not a fax page
  kMissing = 3,         // there is no such file, or it cannot be opened
  kNoSwedishModel = 4,  // Tesseract's Swedish model is not installed
  kUsage = 64,          // not given one page's file (EX_USAGE)
  kFailed = 70,         // anything else, out of memory mostly (EX_SOFTWARE)
};

}  // namespace pelmora
