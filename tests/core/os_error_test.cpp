// What the user reads when the port fails the way the system can make it fail: each case a real
// call on a real file or device, shown as the error box shows it.

#include "platform/os_error.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/errors.h"
#include "platform/serial_port.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

using test_support::TempFolder;
using test_support::WriteBytes;

// The text of the error box for what `action` raises, with its code.
std::string Shown(const std::function<void()>& action) {
  try {
    action();
  } catch (const InOutError& e) {
    return ErrorBoxText(e.what()) + " (" + std::to_string(e.Code()) + ")";
  }
  return "(no error)";
}

// Shown(), run as a user without privileges: root may open what the permissions forbid. In a
// child of its own, so that the test program keeps its rights.
std::string ShownUnprivileged(const std::function<void()>& action) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return "(no pipe)";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    constexpr uid_t kNobody = 65534;
    if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(2);
    const std::string shown = Shown(action);
    const bool written =
        ::write(pipe_ends[1], shown.data(), shown.size()) == static_cast<ssize_t>(shown.size());
    ::_exit(written ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  std::string shown;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
    shown.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return "(the child failed)";
  }
  return shown;
}

void OpenPort(const std::string& device) {
  PortFile port;
  port.Open(device);
}

void DialOn(const std::string& device) {
  PortFile port;
  port.Open(device);
  port.Write("ATDT0771234567\r\n");
}

TEST(OsErrorTest, EachFailureOfThePortShowsWhatItMeans) {
  TempFolder dir;
  const std::string plain = dir.File("plain");
  WriteBytes(plain, "");
  const std::string loop_a = dir.File("loop-a");
  const std::string loop_b = dir.File("loop-b");
  std::filesystem::create_symlink(loop_b, loop_a);
  std::filesystem::create_symlink(loop_a, loop_b);
  const std::string locked = dir.File("locked");
  WriteBytes(locked, "");
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0711), 0);  // the folder may be passed through

  const struct {
    const char* what;
    std::function<void()> action;
    std::string shown;
  } cases[] = {
      {"a device that is not there", [] { OpenPort("/dev/pelmora-test-no-such-modem"); },
       "File not found. (2)"},
      {"a file where a folder should be", [&] { OpenPort(plain + "/modem"); },
       "Invalid filename. (3)"},
      {"a folder as the device", [&] { OpenPort(dir.Path().string()); }, "File access denied. (5)"},
      {"links that lead to each other", [&] { OpenPort(loop_a); }, "I/O error 1921. (1921)"},
      {"a name longer than any", [&] { OpenPort(dir.File(std::string(300, 'm'))); },
       "I/O error 206. (206)"},
      {"a device whose medium is full", [] { DialOn("/dev/full"); }, "I/O error 112. (112)"},
      {"too many files open already",
       [] {
         rlimit limit{};
         ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
         // Room for no descriptor above those open now.
         const int lowest_free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
         ASSERT_GE(lowest_free, 0);
         ::close(lowest_free);
         rlimit lowered = limit;
         lowered.rlim_cur = static_cast<rlim_t>(lowest_free);
         ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
         try {
           OpenPort("/dev/null");
         } catch (...) {
           ::setrlimit(RLIMIT_NOFILE, &limit);
           throw;
         }
         ::setrlimit(RLIMIT_NOFILE, &limit);
       },
       "Too many open files. (4)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.shown, Shown(c.action));
  }
  // Without the rights to it; as root, only a user without privileges is kept off.
  EXPECT_EQ("File access denied. (5)", ShownUnprivileged([&] { OpenPort(locked); }));
}

}  // namespace
}  // namespace pelmora
