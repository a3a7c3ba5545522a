#pragma once
// The text on a received fax page, read with Tesseract's Swedish model on one thread.
//
// Whatever the file holds, reading it gives either text or a short note saying why there is none;
// it never throws. A PageReading does the work on a thread of its own and says through a
// descriptor when it is done (see DoneFd), so a window can watch for it and never wait.

#include <atomic>
#include <string>
#include <string_view>
#include <thread>

#include "platform/done_signal.h"

namespace pelmora {

struct PageText {
  std::string text;  // Windows-1252, the page's lines separated by line feeds; empty when none
  std::string note;  // Windows-1252: why there is no text; empty when there is
};

// Notes, Windows-1252.
inline constexpr std::string_view kPageUnreadable = "Sidan kunde inte l\xE4sas.";
inline constexpr std::string_view kNoTextOnPage = "Ingen text hittades p\xE5 sidan.";
inline constexpr std::string_view kNoSwedishReader =
    "Texten kan inte l\xE4sas: Tesseracts svenska spr\xE5kdata saknas.";
inline constexpr std::string_view kReadingStopped = "L\xE4sningen avbr\xF6ts.";

// Reads the page in `path` on the calling thread: a fax TIFF as efax writes it, at fine or normal
// resolution, or a PBM image. `stop`, when given, ends the reading early once it turns true; the
// page then gets kReadingStopped.
PageText ReadPageText(const std::string& path, const std::atomic<bool>* stop = nullptr);

// One page being read on a thread of its own. Starts at once and returns.
class PageReading {
 public:
  explicit PageReading(std::string path);
  // A reading still under way is stopped at its next word and waited for.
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
  std::atomic<bool> done_{false};
  std::atomic<bool> stop_{false};
  PageText result_;
  const PageText pending_;
  std::thread thread_;
};

}  // namespace pelmora
