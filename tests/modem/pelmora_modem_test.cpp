// pelmora-modem as a user meets it: the built program, driven through its pseudo-terminal by the
// port code and the dial line of Pelmora itself.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "call/dial_command.h"
#include "call/keypad.h"
#include "call/modem_reply.h"
#include "platform/serial_port.h"

extern char** environ;

namespace pelmora {
namespace {

// Every wait ends after this long, so a fault fails the test instead of hanging it.
constexpr int kPatienceMs = 10000;

// The simulated modem as a child process whose report is read line by line.
class ModemProcess {
 public:
  explicit ModemProcess(std::vector<std::string> args) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    args.insert(args.begin(), PELMORA_MODEM);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int error = posix_spawn(&pid_, PELMORA_MODEM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    report_ = out[0];
    if (error != 0) throw std::runtime_error("cannot start " + std::string(PELMORA_MODEM));
  }
  ~ModemProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(report_);
  }
  ModemProcess(const ModemProcess&) = delete;
  ModemProcess& operator=(const ModemProcess&) = delete;

  // The next line of the report; none once it has ended or kept silent too long.
  std::optional<std::string> NextLine() {
    while (true) {
      const auto end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      pollfd ready{report_, POLLIN, 0};
      if (::poll(&ready, 1, kPatienceMs) != 1) return std::nullopt;
      char chunk[512];
      const ssize_t n = ::read(report_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Reads the report up to the first line that begins with `start`, which it returns.
  std::string LineStarting(const std::string& start) {
    while (const auto line = NextLine()) {
      if (line->rfind(start, 0) == 0) return *line;
    }
    ADD_FAILURE() << "no report line starting with '" << start << "'";
    return "";
  }

  // Asks it to stop as Ctrl+C would; returns its exit status.
  int Interrupt() {
    ::kill(pid_, SIGINT);
    int status = -1;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int report_ = -1;
  std::string buffer_;
};

std::string PortPathOf(ModemProcess& modem) {
  const std::string line = modem.LineStarting("pelmora-modem: a simulated modem on ");
  return line.substr(line.rfind(' ') + 1);
}

// The line Pelmora sends for ABC123 with the registry's number, a fax number and one pause unit.
std::string ProgramsLine() {
  Keypad keypad;
  keypad.BuildTable();
  return CommandLine(BuildDialString("0771252525", "08123456", 1, keypad.Convert("ABC123")));
}

TEST(PelmoraModemTest, ReportsTheNumberPausesAndTonesOfTheProgramsLineThenAnswers) {
  const std::string line = ProgramsLine();
  ASSERT_EQ(line, "ATDT0771252525,,,1,#,212223123#,1,08123456#,1,\r\n");
  const std::string dial_string = line.substr(4, line.size() - 6);

  ModemProcess modem({"--reply", "BUSY", "--after", "0"});
  PortFile port;
  port.Open(PortPathOf(modem));
  port.Write(line);

  // The report, turned back into a dial string: the number, a comma for each pause, the tones.
  const std::string dialling = modem.LineStarting("Dialling ");
  ASSERT_EQ(dialling.rfind(" by tone"), dialling.size() - 8);
  std::string reported = dialling.substr(9, dialling.size() - 17);
  for (auto next = modem.NextLine(); next && next->rfind("  ", 0) == 0; next = modem.NextLine()) {
    const std::string& step = *next;
    if (step == "  pause") {
      reported += ',';
    } else if (step.rfind("  tone ", 0) == 0) {
      reported += step.substr(7);
    } else if (step.rfind("  tones ", 0) == 0) {
      reported += step.substr(8);
    } else {
      ADD_FAILURE() << "unexpected step: " << step;
    }
  }
  EXPECT_EQ(reported, dial_string);

  // The echo of the line, then the answer, as the program hears them.
  std::string heard;
  std::vector<ModemReply> replies;
  ModemReplyReader reader;
  for (int i = 0; i < 100 && replies.empty(); ++i) {
    pollfd ready{port.Handle(), POLLIN, 0};
    if (::poll(&ready, 1, kPatienceMs) != 1) break;
    const std::string bytes = port.ReadAvailable();
    heard += bytes;
    replies = reader.Feed(bytes);
  }
  EXPECT_EQ(heard.rfind(line.substr(0, line.size() - 1), 0), 0u) << heard;
  ASSERT_EQ(replies.size(), 1u) << heard;
  EXPECT_EQ(replies[0].result, ModemResult::Busy);
  EXPECT_EQ(modem.LineStarting("Answering "), "Answering BUSY.");
  port.Close();
  EXPECT_EQ(modem.LineStarting("Port closed"), "Port closed (DTR off).");
  EXPECT_EQ(modem.Interrupt(), 0);
}

TEST(PelmoraModemTest, ASilentModemDropsTheCallWhenThePortIsClosed) {
  ModemProcess modem({});
  const std::string path = PortPathOf(modem);
  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE(call);
    PortFile port;
    port.Open(path);
    port.Write("AT\r");
    EXPECT_EQ(modem.LineStarting("Command: "), "Command: AT");
    port.Write("ATDT5,1\r");
    EXPECT_EQ(modem.LineStarting("Dialled "), "Dialled 5, then 1 tone and 1 pause.");
    EXPECT_EQ(modem.NextLine(), "Staying silent until the line is released.");
    port.Close();
    EXPECT_EQ(modem.LineStarting("Port closed"),
              "Port closed (DTR off): the call is dropped, the line is on hook.");
  }
  EXPECT_EQ(modem.Interrupt(), 0);
  EXPECT_EQ(modem.LineStarting("pelmora-modem: "), "pelmora-modem: stopped.");
}

}  // namespace
}  // namespace pelmora
