// Windows runs other programs to their end only (RunWithin, RunForOutput: the page reader): a child
// watched while it runs (ChildProcess) is for efax, which exists only for Linux and the like, and
// starting one says so.
//
// A program is started from a command line quoted as Windows' C run time splits it again into
// argv, with its standard input and error on NUL and its standard output in a pipe that is read
// until the child closes it. It runs in a job that ends it when this program ends, however that
// happens; no console window of its own shows.
#include "platform/child_process.h"

#include <windows.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/errors.h"
#include "platform/locale_text.h"

namespace pelmora {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void CannotStart(const std::vector<std::string>& argv) {
  const std::string name = argv.empty() ? std::string("?") : argv[0];
  throw Error("Programmet " + name + " kan inte startas: det finns inte i Windows-versionen.");
}

class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  HANDLE Get() const { return handle_; }
  bool IsOpen() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  void Close() {
    if (IsOpen()) ::CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
};

// `why` and the system's words for the last error, as the core's Windows-1252.
[[noreturn]] void Fail(const std::string& why) {
  const auto error = static_cast<int>(::GetLastError());
  throw Error(why + ": " +
              LocaleTextToCp1252(std::system_category().message(error), EnvironmentCodeset()));
}

// One argument as the C run time's argv splitting reads it back: quoted when it holds a blank or a
// quote or is empty, its quotes escaped, and the backslashes before a quote or the closing quote
// doubled.
void AppendQuoted(const std::string& argument, std::string& line) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
    line += argument;
    return;
  }
  line += '"';
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, '\\');
  line += '"';
}

}  // namespace

ChildProcess::~ChildProcess() = default;

void ChildProcess::Start(const std::vector<std::string>& argv, Errors /*errors*/) {
  CannotStart(argv);
}

bool ChildProcess::ReadOutput(std::string& /*into*/) {
  return false;
}

int ChildProcess::Wait() {
  return -1;
}

void ChildProcess::Stop(std::chrono::milliseconds /*grace*/) {}

// `stop` is always -1 here: Windows has no descriptor for it (see done_signal.h).
ProgramRun RunWithin(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                     int /*stop*/) {
  if (argv.empty()) CannotStart(argv);
  std::string line;
  for (const std::string& argument : argv) {
    if (!line.empty()) line += ' ';
    AppendQuoted(argument, line);
  }

  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (::CreatePipe(&read_end, &write_end, &inherited, 0) == 0) Fail("Ingen pipe");
  const Handle output_read(read_end);
  Handle output_write(write_end);
  // Only the child's end is handed down.
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  const Handle null_device(::CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                         OPEN_EXISTING, 0, nullptr));

  const Handle job(::CreateJobObjectA(nullptr, nullptr));
  if (job.IsOpen()) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_device.Get();
  startup.hStdOutput = write_end;
  startup.hStdError = null_device.Get();
  PROCESS_INFORMATION process{};
  // The program named alone is looked for as Windows does (this program's folder first); one with
  // a folder, as it is.
  if (::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE,
                       CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                       &process) == 0) {
    Fail("Programmet " + argv[0] + " kan inte startas");
  }
  const Handle child(process.hProcess);
  const Handle child_thread(process.hThread);
  if (job.IsOpen()) ::AssignProcessToJobObject(job.Get(), child.Get());
  ::ResumeThread(child_thread.Get());
  // Ours closed, the pipe ends when the child's copy does.
  output_write.Close();

  const auto deadline = Clock::now() + limit;
  ProgramRun run;
  bool ended = false;
  for (;;) {
    // What has come so far; the pipe gone means the child has closed it.
    DWORD waiting = 0;
    bool closed = false;
    while (!closed) {
      closed = ::PeekNamedPipe(output_read.Get(), nullptr, 0, nullptr, &waiting, nullptr) == 0;
      if (closed || waiting == 0) break;
      char buffer[4096];
      DWORD n = 0;
      closed = ::ReadFile(output_read.Get(), buffer, sizeof buffer, &n, nullptr) == 0;
      run.output.append(buffer, n);
    }
    // A child that has ended has written all it will, even where another program started
    // meanwhile holds a copy of the pipe's end.
    if (closed || ended) break;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      ::TerminateProcess(child.Get(), 1);
      ::WaitForSingleObject(child.Get(), INFINITE);
      run.end = ProgramRun::End::kTimedOut;
      return run;
    }
    // An anonymous pipe cannot be waited on: the child's end is waited for, and the pipe looked
    // at again between times. The reader writes its text at its end.
    ended = ::WaitForSingleObject(child.Get(), static_cast<DWORD>(std::min<long long>(left, 20))) ==
            WAIT_OBJECT_0;
  }
  ::WaitForSingleObject(child.Get(), INFINITE);
  DWORD code = 0;
  run.exit_code = ::GetExitCodeProcess(child.Get(), &code) != 0 ? static_cast<int>(code) : -1;
  return run;
}

std::optional<std::string> RunForOutput(const std::vector<std::string>& argv,
                                        std::chrono::milliseconds limit) {
  ProgramRun run = RunWithin(argv, limit, -1);
  if (run.end != ProgramRun::End::kExited || run.exit_code != 0) return std::nullopt;
  return std::move(run.output);
}

}  // namespace pelmora
