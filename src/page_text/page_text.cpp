#include "page_text/page_text.h"

#include <utility>
#include <vector>

#include "platform/child_process.h"
#include "platform/errors.h"
#include "platform/program_files.h"

namespace pelmora {
namespace {

PageText Note(std::string_view note) {
  return PageText{"", std::string(note)};
}

PageText FromRun(ProgramRun run) {
  switch (run.end) {
    case ProgramRun::End::kStopped:
      return Note(kReadingStopped);
    case ProgramRun::End::kTimedOut:
      return Note(kPageReaderTooSlow);
    case ProgramRun::End::kExited:
      break;
  }
  const auto exit = static_cast<PageReaderExit>(run.exit_code);
  // A reader that ended any other way (a signal, among them) may have written half a page.
  if (exit != PageReaderExit::kRead) return Note(NoteFor(exit));
  if (run.output.empty()) return Note(kNoTextOnPage);
  return PageText{std::move(run.output), ""};
}

}  // namespace

std::string_view NoteFor(PageReaderExit exit) {
  switch (exit) {
    case PageReaderExit::kRead:
      return "";
    case PageReaderExit::kNoText:
      return kNoTextOnPage;
    case PageReaderExit::kUnreadable:
      return kPageUnreadable;
    case PageReaderExit::kMissing:
      return kPageFileMissing;
    case PageReaderExit::kNoSwedishModel:
      return kNoSwedishReader;
    case PageReaderExit::kUsage:
    case PageReaderExit::kFailed:
      break;
  }
  return kPageReaderFailed;
}

PageReader InstalledPageReader() {
  const std::string self = RunningProgramPath();
  const std::size_t folder_end = self.find_last_of(kFolderSeparators);
  if (folder_end != std::string::npos) {
    std::string beside = self.substr(0, folder_end + 1);
    beside += kPageReaderProgram;
    beside += kProgramFileSuffix;
    if (PathExists(beside)) return PageReader{beside};
  }
  return PageReader{std::string(kPageReaderProgram)};
}

PageReading::PageReading(std::string path, PageReader reader) {
  thread_ = std::thread([this, path = std::move(path), reader = std::move(reader)] {
    try {
      // The text in the code page the program keeps it in, whatever the locale; "--" so that no
      // page's name is taken for an option.
      result_ = FromRun(RunWithin({reader.program, "--windows-1252", "--", path}, reader.limit,
                                  stop_signal_.Fd()));
    } catch (const Error&) {
      // The reader could not be started: not installed, or a system that starts no programs.
      result_ = Note(kNoPageReader);
    } catch (...) {
      // Out of memory, mostly: the page stays without text like any other it cannot read.
      result_ = Note(kPageReaderFailed);
    }
    done_.store(true, std::memory_order_release);
    done_signal_.Raise();
  });
}

PageReading::~PageReading() {
  stop_signal_.Raise();
  if (thread_.joinable()) thread_.join();
}

}  // namespace pelmora
