// pelmora-modem as a user meets it: the built program, driven through its pseudo-terminal by the
// port code and the dial line of Pelmora itself.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "call/call_control.h"
#include "call/dial_command.h"
#include "call/keypad.h"
#include "call/modem_probe.h"
#include "call/modem_reply.h"
#include "efax_pages.h"
#include "platform/serial_port.h"
#include "quiet_call.h"
#include "temp_folder.h"

// Starts the simulated modem as a child process, takes the path of its pseudo-terminal from its
// report, and drives that port with Pelmora's port, probe and call code. What the modem says it
// saw is then checked against what was sent. The report is a pipe read forward only, so a line
// once passed over is gone and the checks must follow the order in which the modem prints. Later
// tests also run the Pelmora program and efax against the same port, and the last one checks the
// exit status for bad options.
extern char** environ;

namespace pelmora {
namespace {

// Every wait ends after this long, so a fault fails the test instead of hanging it.
constexpr int kPatienceMs = 10000;

// The simulated modem as a child process whose report is read line by line.
class ModemProcess {
 public:
  // `args` is taken by value because the program's own name goes in front as argv[0]. The pointers
  // in `argv` point into those strings, so the insertion has to come before they are collected.
  explicit ModemProcess(std::vector<std::string> args) {
    int out[2];
    // Close-on-exec keeps both pipe ends out of programs started later, such as efax. The copy
    // that dup2 makes as standard output does not carry the flag, so the modem keeps that one
    // alone.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    args.insert(args.begin(), PELMORA_MODEM);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // posix_spawn returns the error number itself, so it is kept until the file actions and the
    // write end are released, and only then thrown.
    const int error = posix_spawn(&pid_, PELMORA_MODEM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent's write end is closed by now, so the modem holds the last one and a read returns
    // 0 once it has ended.
    report_ = out[0];
    if (error != 0) throw std::runtime_error("cannot start " + std::string(PELMORA_MODEM));
  }
  ~ModemProcess() {
    // After Interrupt `pid_` is -1, and kill with -1 would signal every process the user may
    // reach.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(report_);
  }
  // A copy would kill and reap the same child and close the same descriptor a second time.
  ModemProcess(const ModemProcess&) = delete;
  ModemProcess& operator=(const ModemProcess&) = delete;

  // The next line of the report; none once it has ended or kept silent too long.
  std::optional<std::string> NextLine() {
    // One read may bring several lines or part of one, so the buffer is searched first and the
    // pipe polled only when it holds no whole line.
    while (true) {
      const auto end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        // With "Command: AT\nDial" in the buffer, "Command: AT" is returned and "Dial" waits for
        // the rest of its line.
        buffer_.erase(0, end + 1);
        return line;
      }
      pollfd ready{report_, POLLIN, 0};
      // 0 is a timeout and -1 an error; both count as no line. The time runs anew for each poll. A
      // closed pipe also makes poll return 1, and the read below then finds the end.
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
      // Searching backwards from position 0 can match only there, which makes this a test for a
      // prefix.
      if (line->rfind(start, 0) == 0) return *line;
    }
    // Records the failure without throwing, so the test runs on with an empty string, and the
    // caller's own comparison shows what was expected.
    ADD_FAILURE() << "no report line starting with '" << start << "'";
    return "";
  }

  // Asks it to stop as Ctrl+C would; returns its exit status.
  int Interrupt() {
    ::kill(pid_, SIGINT);
    int status = -1;
    ::waitpid(pid_, &status, 0);
    // The child is reaped and its number may be given to another process, so the destructor must
    // not use it. `report_` stays open: what the modem printed while stopping can still be read.
    pid_ = -1;
    // A modem killed by the signal gives -1, so a test that expects 0 also demands that it catches
    // SIGINT and exits by itself.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int report_ = -1;
  std::string buffer_;
};

// The path is the last word of the line. If the line never comes, rfind gives npos, npos + 1 wraps
// to 0 and the result is an empty path.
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
  // Spelt out in full so that the rest of the test rests on a known line: A, B and C have become
  // 21, 22 and 23, and the digits stand for themselves.
  ASSERT_EQ(line, "ATDT0771252525,,,1,#,212223123#,1,08123456#,1,\r\n");
  // Drops the four characters of "ATDT" and the two of "\r\n", six in all.
  const std::string dial_string = line.substr(4, line.size() - 6);

  ModemProcess modem({"--reply", "BUSY", "--after", "0"});
  PortFile port;
  port.Open(PortPathOf(modem));
  port.Write(line);

  // The report, turned back into a dial string: the number, a comma for each pause, the tones.
  const std::string dialling = modem.LineStarting("Dialling ");
  ASSERT_EQ(dialling.rfind(" by tone"), dialling.size() - 8);
  // "Dialling " has 9 characters and " by tone" 8, hence 17: the 27 characters of "Dialling
  // 0771252525 by tone" leave the 10 of the number.
  std::string reported = dialling.substr(9, dialling.size() - 17);
  // Steps are indented by two spaces. The first line without them ends the loop and is used up, so
  // no later check can ask for it.
  for (auto next = modem.NextLine(); next && next->rfind("  ", 0) == 0; next = modem.NextLine()) {
    const std::string& step = *next;
    if (step == "  pause") {
      reported += ',';
    } else if (step.rfind("  tone ", 0) == 0) {
      // The space after "tone" keeps "  tones 21" out of this branch, since its seventh character
      // is an s.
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
  // Echo and answer may arrive in pieces, so one reader is fed them all until it has a reply. The
  // count bounds the loop if bytes keep coming without one.
  for (int i = 0; i < 100 && replies.empty(); ++i) {
    pollfd ready{port.Handle(), POLLIN, 0};
    if (::poll(&ready, 1, kPatienceMs) != 1) break;
    const std::string bytes = port.ReadAvailable();
    heard += bytes;
    replies = reader.Feed(bytes);
  }
  // The last character, the line feed, is left out: the echo is required only up to the carriage
  // return.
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
  // The second round shows that the same modem process takes a new call after it has dropped the
  // first.
  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE(call);
    PortFile port;
    port.Open(path);
    port.Write("AT\r");
    EXPECT_EQ(modem.LineStarting("Command: "), "Command: AT");
    port.Write("ATDT5,1\r");
    // In "5,1" the number ends at the first comma: 5 is dialled, the comma is the pause and the 1
    // after it the tone.
    EXPECT_EQ(modem.LineStarting("Dialled "), "Dialled 5, then 1 tone and 1 pause.");
    // NextLine rather than LineStarting, so nothing may be reported between the dialling and this
    // line.
    EXPECT_EQ(modem.NextLine(), "Staying silent until the line is released.");
    port.Close();
    EXPECT_EQ(modem.LineStarting("Port closed"),
              "Port closed (DTR off): the call is dropped, the line is on hook.");
  }
  EXPECT_EQ(modem.Interrupt(), 0);
  // The modem has already exited here; its last line is still waiting in the pipe.
  EXPECT_EQ(modem.LineStarting("pelmora-modem: "), "pelmora-modem: stopped.");
}

TEST(PelmoraModemTest, NamesItselfAsAClassOneFaxModemInWordsAndInNumbers) {
  // Both forms of result code must lead the probe to the same answers.
  for (const bool numeric : {false, true}) {
    SCOPED_TRACE(numeric ? "numeric results" : "results in words");
    ModemProcess modem(numeric ? std::vector<std::string>{"--numeric"}
                               : std::vector<std::string>{});
    const ModemProbe probe = ProbeModem(PortPathOf(modem));
    EXPECT_EQ(probe.outcome, ModemProbe::Outcome::kHayes);
    EXPECT_EQ(probe.identity, std::vector<std::string>{"56000"});
    EXPECT_EQ(probe.details, std::vector<std::string>{"pelmora-modem simulated Class 1 fax modem"});
    // The extra parentheses are for the preprocessor, which would otherwise split the macro's
    // arguments at the comma inside the braces.
    EXPECT_EQ(probe.fax_classes, (std::vector<std::string>{"1", "1.0"}));
    // Asked, never dialled.
    for (const char* command : {"AT", "ATI", "ATI3", "AT+FCLASS=?"}) {
      // Takes the next command line whatever it says, so an extra or reordered command fails the
      // comparison.
      EXPECT_EQ(modem.LineStarting("Command: "), std::string("Command: ") + command);
    }
    EXPECT_EQ(modem.LineStarting("Port closed"), "Port closed (DTR off).");
    EXPECT_EQ(modem.Interrupt(), 0);
  }
}

TEST(PelmoraModemTest, ANumericBusyEndsTheCallWithTheBusyBox) {
  ModemProcess modem({"--numeric", "--reply", "BUSY", "--after", "0"});
  test_support::TempFolder folder;
  const std::string ini = folder.File("pelmora.ini");
  // Maps COM1 to the pseudo-terminal, so the call finds the modem through its port name as it
  // would from a user's settings.
  test_support::WriteBytes(ini, "[Ports]\r\nCOM1=" + PortPathOf(modem) + "\r\n");
  Keypad keypad;
  keypad.BuildTable();
  // The converted text is not needed here: the call is handed the keypad itself.
  keypad.Convert("ABC123");
  CallSettings settings;
  settings.PortName = "COM1:";
  settings.PauseUnits = 1;
  settings.FaxNumber = "08123456";
  settings.RegistryNumber = "0771252525";
  test_support::QuietControls window;
  test_support::RecordedBoxes boxes;
  ModemLine line(folder.File("lock"));
  CallControl call(window, boxes, settings, keypad, ini, line);

  call.ButtonPress();
  ASSERT_TRUE(call.Calling());
  // What the window's notifier does, until the call stops watching the port.
  for (int i = 0; i < 100 && window.watched >= 0; ++i) {
    pollfd ready{window.watched, POLLIN, 0};
    if (::poll(&ready, 1, kPatienceMs) != 1) break;
    call.PortReadable();
  }
  EXPECT_FALSE(call.Calling());
  EXPECT_EQ(boxes.captions, std::vector<std::string>{"Pelmora"});
  // The modem answers with a number, yet the box must show the word for it.
  EXPECT_EQ(boxes.shown, std::vector<std::string>{"Upptaget. (BUSY)"});
  EXPECT_EQ(modem.LineStarting("Answering "), "Answering BUSY.");
  EXPECT_EQ(modem.Interrupt(), 0);
}

// The program's report, as `pelmora ARGS` prints it; its exit status in `status`.
std::string ProgramsReport(std::vector<std::string> args, int& status) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  args.insert(args.begin(), PELMORA_PROGRAM);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, PELMORA_PROGRAM, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string report;
  char chunk[512];
  // Reads to the end before waiting: a child that filled the pipe would block for ever if nobody
  // emptied it. Nothing is read if the start failed.
  for (ssize_t n; error == 0 && (n = ::read(out[0], chunk, sizeof chunk)) > 0;) {
    report.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  // -1 does not count as a normal exit under WIFEXITED, so a program that never started fails the
  // caller's check.
  status = -1;
  if (error == 0) ::waitpid(pid, &status, 0);
  return report;
}

TEST(PelmoraModemTest, PortsProbeSaysWhatIsOnEachPort) {
  ModemProcess modem({});
  const std::string port = PortPathOf(modem);
  test_support::TempFolder folder;
  const std::string file = folder.File("modem.txt");
  test_support::WriteBytes(file, "");
  const std::string ini = folder.File("pelmora.ini");
  // One port of each kind: the modem, a plain file, a name not yet in an existing folder, and a
  // device missing from /dev.
  test_support::WriteBytes(ini, "[Ports]\r\nCOM1=" + port + "\r\nCOM2=" + file + "\r\nCOM3=" +
                                    folder.File("none") + "\r\nCOM4=/dev/ttyACM-pelmora-none\r\n");
  int status = -1;
  const std::string report = ProgramsReport({"--settings", ini, "--ports", "--probe"}, status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
  const std::string probed = "\n        modemet: ";
  for (const std::string& expected : {
           "COM1  " + port + "  (från [Ports])  kan öppnas" + probed +
               "svarar som ett Hayes-modem, kallar sig \"pelmora-modem simulated Class 1 fax "
               "modem\" (ATI: 56000); fax klass 1, 1.0\n",
           "COM2  " + file + "  (från [Ports])  kan öppnas" + probed +
               "en vanlig fil, inget modem att fråga\n",
           "COM3  " + folder.File("none") +
               "  (från [Ports])  finns inte än, skapas vid första "
               "samtalet" +
               probed + "finns inte, inget modem att fråga\n",
           "COM4  /dev/ttyACM-pelmora-none  (från [Ports])  File not found. COM4 är "
           "/dev/ttyACM-pelmora-none, som inte finns. Välj modemet under Arkiv -> "
           "Inställningar." +
               probed + "finns inte, inget modem att fråga\n",
       }) {
    // Each entry is looked for anywhere in the report, so their order is not checked.
    EXPECT_NE(report.find(expected), std::string::npos) << expected << "\nin:\n" << report;
  }
  // Asking leaves nothing behind: no file for the missing port, nothing in the plain one.
  EXPECT_FALSE(std::filesystem::exists(folder.File("none")));
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
  EXPECT_EQ(modem.Interrupt(), 0);
}

// The fax call-back's options as pelmora-modem takes them: its sender offers V.27ter alone at
// standard resolution and its modem cannot take 4,800 bit/s, so efax gets the page at 2,400.
TEST(PelmoraModemTest, TheFaxCallBackSendsAsItsOptionsSay) {
  ModemProcess modem({"--fax", "--fax-speeds", "v27ter", "--fax-resolution", "standard",
                      "--fax-refuse-rates", "48"});
  const std::string path = PortPathOf(modem);
  PortFile port;
  port.Open(path);
  port.Write(ProgramsLine());
  // Waits until the modem has taken in the whole call before the port is closed.
  modem.LineStarting("If the call gets through, the registry calls back");
  port.Close();
  // The call-back starts once the modem has seen the line released, as a user is told: a receiver
  // that opened the port before would hold it up.
  modem.LineStarting("The registry calls back");

  test_support::TempFolder folder;
  test_support::ChildProcess efax(test_support::EfaxReceiving(path, folder.File("received")));
  EXPECT_EQ(modem.LineStarting("Refused "), "Refused AT+FRM=48 with +FCERROR.");
  EXPECT_EQ(modem.LineStarting("Negotiated: "),
            "Negotiated: 2400 bit/s, ECM off, MH, standard, 1 page sent, completion 0 (OK)");
  // The page is read only after efax has ended, when it has finished writing.
  EXPECT_EQ(efax.Wait(std::chrono::seconds(60)), 0) << efax.Output();
  const auto received = test_support::ReadEfaxPage(folder.File("received.001"));
  ASSERT_TRUE(received);
  // Standard resolution keeps every other row, rounded up: 2201 fine rows would give 1101.
  EXPECT_EQ(received->height, (faxsim::AnswerPage("ABC123").height + 1) / 2);
  EXPECT_EQ(modem.Interrupt(), 0);
}

TEST(PelmoraModemTest, RefusesFaxOptionsItCannotCarryOut) {
  // Each case is an option and a value it must refuse.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--fax-speeds", "v34"},
           {"--fax-speeds", ""},
           {"--fax-coding", "jbig"},
           {"--fax-resolution", "superfine"},
           {"--fax-hangup-page", "0"},
           {"--fax-silent-after", "10"},
           {"--fax-refuse-rates", "146;reboot"},
           {"--fax-refuse-with", "busy"},
           {"--fax-noise", "6"},
           {"--fax-noise", "-36,x"},
       }) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    test_support::ChildProcess modem({PELMORA_MODEM, "--fax", args[0], args[1]});
    EXPECT_EQ(modem.Wait(std::chrono::seconds(10)), 2);
    // The message must open with the option at fault; the space after it rules out a longer option
    // name.
    EXPECT_EQ(modem.Output().rfind("pelmora-modem: " + args[0] + " ", 0), 0u) << modem.Output();
  }
}

}  // namespace
}  // namespace pelmora
