// pelmora-read-page: reads the text on one received fax page. Pelmora runs it for each page it
// receives, so that Tesseract is loaded only while a page is read (see page_text/page_text.h).
//
//   pelmora-read-page [--windows-1252] PAGE
//
// The page's text goes to standard output in the locale's character set, as a terminal shows it,
// or with --windows-1252 in that code page, as the program keeps text; why there is none goes to
// standard error. The exit code says which (page_text/page_reader_exit.h).

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <iconv.h>
#include <langinfo.h>
#endif

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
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

constexpr std::string_view kUsage =
    "Anv\xE4ndning: pelmora-read-page [--windows-1252] SIDFIL\n"
    "L\xE4ser texten p\xE5 en mottagen faxsida och skriver den till standard ut.\n"
    "\n"
    "  --windows-1252  texten i Windows-1252 i st\xE4llet f\xF6r i lokalens teckenkodning\n"
    "  --help          visar denna hj\xE4lp\n";

// The program's own Windows-1252 in the locale's character set; a character it lacks becomes what
// iconv spells it as, or '?'.
std::string InLocale(std::string_view cp1252) {
#ifdef _WIN32
  // Windows' own code page for the program's language is Windows-1252 itself.
  return std::string(cp1252);
#else
  const std::string utf8 = pelmora::Cp1252ToUtf8(cp1252);
  const std::string codeset = ::nl_langinfo(CODESET);
  if (codeset == "UTF-8") return utf8;
  const iconv_t converter = ::iconv_open((codeset + "//TRANSLIT").c_str(), "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    std::string ascii(cp1252);
    for (char& c : ascii) {
      if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    }
    return ascii;
  }
  std::string out;
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char buffer[256];
  while (in_left > 0) {
    char* next = buffer;
    std::size_t room = sizeof buffer;
    const std::size_t done = ::iconv(converter, &in, &in_left, &next, &room);
    out.append(buffer, static_cast<std::size_t>(next - buffer));
    if (done != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    // A character with no spelling there: one '?' for all its bytes.
    out += '?';
    do {
      ++in;
      --in_left;
    } while (in_left > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80);
  }
  ::iconv_close(converter);
  return out;
#endif
}

// The page's name as the system gave it; the message from the program's own Windows-1252.
void Say(const std::string& path, std::string_view message) {
  std::fprintf(stderr, "pelmora-read-page: %s: %s\n", path.c_str(), InLocale(message).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  bool windows_1252 = false;
  std::string path;
  int files = 0;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!options_end && argument == "--help") {
      std::fputs(InLocale(kUsage).c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : Ended(PageReaderExit::kFailed);
    }
    if (!options_end && argument == "--windows-1252") {
      windows_1252 = true;
    } else if (!options_end && argument == "--") {
      options_end = true;
    } else if (!options_end && argument.size() > 1 && argument.front() == '-') {
      files = -1;  // an option it does not know
      break;
    } else {
      path = argument;
      ++files;
    }
  }
  if (files != 1) {
    std::fputs(InLocale(kUsage).c_str(), stderr);
    return Ended(PageReaderExit::kUsage);
  }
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
    const std::string text = windows_1252 ? page.text : InLocale(page.text);
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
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
