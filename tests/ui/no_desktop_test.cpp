// The program started where there is no desktop to show its windows: the built program, run with
// an environment of the test's making.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/graphical_session.h"

namespace pelmora::ui {
namespace {

struct ProgramRun {
  int status = -1;
  std::string err;
};

// Runs the program with `environment` and nothing else, and collects what it says on stderr.
ProgramRun RunProgram(std::vector<std::string> environment) {
  if (const char* path = std::getenv("PATH")) environment.push_back(std::string("PATH=") + path);
  environment.push_back("LC_ALL=C.UTF-8");
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = PELMORA_PROGRAM;
  char* argv[] = {program.data(), nullptr};

  int err[2];
  if (::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(err[1]);
  ProgramRun run;
  char chunk[512];
  for (ssize_t n; error == 0 && (n = ::read(err[0], chunk, sizeof chunk)) > 0;) {
    run.err.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(err[0]);
  if (error == 0) ::waitpid(pid, &run.status, 0);
  return run;
}

TEST(NoDesktopTest, SaysAGraphicalSessionIsNeededAndEndsWithAnError) {
  const struct {
    const char* name;
    std::vector<std::string> environment;
  } cases[] = {
      {"no display named", {}},
      {"an X display nobody answers", {"DISPLAY=:9987"}},
      {"a Wayland display that is gone", {"WAYLAND_DISPLAY=pelmora-none", "XDG_RUNTIME_DIR=/tmp"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun run = RunProgram(c.environment);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.err;  // not Qt's abort
    EXPECT_EQ(WEXITSTATUS(run.status), kNoGraphicalSession);
    EXPECT_NE(run.err.find(NoGraphicalSessionText()), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("einstall"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace pelmora::ui
