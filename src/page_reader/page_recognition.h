#pragma once
// The text on a received fax page, read with Tesseract's Swedish model on the calling thread alone.
// This is the work of pelmora-read-page; the program itself never links Tesseract.
//
// Whatever the file holds, reading it gives the text or the reason there is none; it never throws
// but for want of memory.

#include <string>

#include "page_text/page_reader_exit.h"

namespace pelmora {

struct PageRecognition {
  PageReaderExit exit = PageReaderExit::kFailed;
  std::string text;  // with kRead: Windows-1252, lines separated by line feeds, none after the last
};

// Reads the page in `path`: a fax TIFF as efax writes it, at fine or normal resolution, or a PBM
// image.
PageRecognition RecognisePage(const std::string& path);

}  // namespace pelmora
