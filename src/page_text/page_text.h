#pragma once
// The text on a received fax page, read by a program of its own (pelmora-read-page), so that
// Tesseract and the libraries it brings are loaded only while a page is read, their memory goes
// back when it ends, and a page that brings the reader down leaves this program running.
//
// Whatever becomes of the reader, a reading ends with either text or a short note saying why there
// is none; it never throws after it has started. A PageReading runs the reader and waits for it on
// a thread of its own and says through a descriptor when it is done (see DoneFd), so a window can
// watch for it and never wait.

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "page_text/page_reader_exit.h"
#include "platform/done_signal.h"

namespace pelmora {

struct PageText {
  std::string text;  // Windows-1252, the page's lines separated by line feeds; empty when none
  std::string note;  // Windows-1252: why there is no text; empty when there is
};

// Notes, Windows-1252.
inline constexpr std::string_view kPageUnreadable = "Sidan kunde inte l\xE4sas.";
inline constexpr std::string_view kPageFileMissing = "Sidans fil finns inte.";
inline constexpr std::string_view kNoTextOnPage = "Ingen text hittades p\xE5 sidan.";
inline constexpr std::string_view kNoSwedishReader =
    "Texten kan inte l\xE4sas: Tesseracts svenska spr\xE5kdata saknas.";
inline constexpr std::string_view kReadingStopped = "L\xE4sningen avbr\xF6ts.";
inline constexpr std::string_view kNoPageReader =
    "Texten kan inte l\xE4sas: programmet pelmora-read-page saknas.";
inline constexpr std::string_view kPageReaderFailed =
    "Texten kan inte l\xE4sas: sidl\xE4saren slutade ov\xE4ntat.";
inline constexpr std::string_view kPageReaderTooSlow =
    "Texten kan inte l\xE4sas: sidl\xE4saren tog f\xF6r l\xE5ng tid.";

// The note that goes with each of the reader's exit codes but kRead, which has none.
std::string_view NoteFor(PageReaderExit exit);

inline constexpr std::string_view kPageReaderProgram = "pelmora-read-page";

// The reader to run and how long it may take over one page. A page of dense type reads in well
// under a second, and the reader gives up on its own after a minute; one that takes longer hangs.
struct PageReader {
  std::string program;  // a path, or a name looked up in PATH
  std::chrono::milliseconds limit = std::chrono::seconds(90);
};

// pelmora-read-page beside this program when it is there (the build folder, an installation),
// otherwise by its name in PATH.
PageReader InstalledPageReader();

// One page being read by the reader. Starts at once and returns.
class PageReading {
 public:
  explicit PageReading(std::string path, PageReader reader = InstalledPageReader());
  // A reading still under way is stopped (the reader ends) and waited for.
  ~PageReading();
  PageReading(const PageReading&) = delete;
  PageReading& operator=(const PageReading&) = delete;

  // Turns readable once the reading is done, and stays so. Watch it; do not read from it. -1 where
  // the system has no such descriptor (Windows): ask Done() then.
  int DoneFd() const { return done_signal_.Fd(); }

  bool Done() const { return done_.load(std::memory_order_acquire); }

  // The result; empty text and note until Done().
  const PageText& Result() const { return Done() ? result_ : pending_; }

 private:
  DoneSignal done_signal_;
  DoneSignal stop_signal_;
  std::atomic<bool> done_{false};
  PageText result_;
  const PageText pending_;
  std::thread thread_;
};

}  // namespace pelmora
