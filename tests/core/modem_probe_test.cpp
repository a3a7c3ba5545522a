// Asking a port's modem who it is: modems of different habits on a pseudo-terminal, and the ports
// that must be left alone.

#include "call/modem_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "modem_pty.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using test_support::ModemPty;
using test_support::ReadBytes;
using test_support::TempFolder;
using test_support::WriteBytes;

using Outcome = ModemProbe::Outcome;
using Strings = std::vector<std::string>;

// Class 0 and the entries 8 and 80 are dropped, repeats are merged, and the order of first
// appearance is kept. A range is spread out before that, so (0-2) becomes 0, 1, 2 and leaves 1 and
// 2, while the backward 2-0 yields nothing. Malformed entries such as 1.x and 2. are passed over
// without an error, and an empty answer gives an empty list.
TEST(FaxClassesTest, ReadsTheClassesOfEveryFormModemsUse) {
  const struct {
    const char* answer;
    Strings classes;
  } cases[] = {
      {"0,1,1.0", {"1", "1.0"}},
      {"0,1,2,2.0,8", {"1", "2", "2.0"}},
      {"(0-2)", {"1", "2"}},
      {"(0,1,2.0)", {"1", "2.0"}},
      {"0-1,2.1", {"1", "2.1"}},
      {" 1 , 2 ", {"1", "2"}},
      {"1,1,(1)", {"1"}},
      {"0", {}},
      {"0,8,80", {}},
      {"2-0", {}},
      {"1.x,2.", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(FaxClasses(c.answer), c.classes);
  }
}

// Feed returns true once a result word with its line end has arrived; OK without a line end is
// still no result, but a bare carriage return is enough. The echoed command, blank lines and RING
// are left out of the lines. A line of 100 characters is kept as its first 80, and of the nine
// lines a to i the last is dropped, yet the OK after them still counts.
TEST(ProbeAnswerTest, PutsTheLinesTogetherHoweverTheReadsCutThem) {
  const struct {
    const char* name;
    const char* command;
    std::vector<std::string> reads;
    std::optional<ModemResult> result;
    Strings lines;
  } cases[] = {
      {"echo, text and OK in one read",
       "ATI",
       {"ATI\r\r\n56000\r\n\r\nOK\r\n"},
       ModemResult::Ok,
       {"56000"}},
      {"a read a byte",
       "ATI",
       {"A", "T", "I", "\r", "\r\n5", "6", "\r", "\nO", "K", "\r"},
       ModemResult::Ok,
       {"56"}},
      {"OK cut from its line end",
       "AT+FCLASS=?",
       {"\r\n0,1,1.0\r\n\r\nO", "K", "", "\r\n"},
       ModemResult::Ok,
       {"0,1,1.0"}},
      {"a ring between is no answer",
       "ATI3",
       {"\r\nRING\r\n\r\nname\r\n", "ERROR\r\n"},
       ModemResult::Error,
       {"name"}},
      {"what follows OK is left", "AT", {"\r\nOK\r\nlater\r\n"}, ModemResult::Ok, {}},
      {"no result yet", "ATI", {"\r\n56000\r\n", "OK"}, std::nullopt, {"56000"}},
      {"a long line cut",
       "ATI",
       {std::string(100, 'x') + "\r\nOK\r"},
       ModemResult::Ok,
       {std::string(80, 'x')}},
      {"eight lines kept",
       "ATI",
       {"a\rb\rc\rd\re\rf\rg\rh\ri\rOK\r"},
       ModemResult::Ok,
       {"a", "b", "c", "d", "e", "f", "g", "h"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeAnswer answer(c.command);
    bool done = false;
    for (const std::string& read : c.reads) {
      // The read that completes an answer has to be the last one in its case, as Feed is not
      // called again after it has returned true.
      ASSERT_FALSE(done) << "nothing is read after the answer";
      done = answer.Feed(read);
    }
    EXPECT_EQ(c.result.has_value(), done);
    EXPECT_EQ(c.result, answer.Result());
    EXPECT_EQ(c.lines, answer.Lines());
  }
}

// A modem on the master side that answers each command line from a script, and keeps every
// command it was sent. It runs until the test ends.
class ScriptedModem {
 public:
  // Starts serving at once, so the pseudo-terminal must outlive this object. The pipe is made
  // before the thread because Serve polls its read end from the first round on.
  ScriptedModem(ModemPty& pty, std::map<std::string, std::string> answers)
      : pty_(pty), answers_(std::move(answers)) {
    if (::pipe2(stop_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedModem() { Stop(); }
  ScriptedModem(const ScriptedModem&) = delete;
  ScriptedModem& operator=(const ScriptedModem&) = delete;

  // Everything it was sent, once the program has let go of the line.
  const std::string& Heard() {
    // Joining the thread first is what lets heard_ be read without a lock. No command is answered
    // after this, so it belongs after the probe has returned.
    Stop();
    return heard_;
  }

 private:
  // Runs from both Heard and the destructor; the joinable check makes the second run do nothing.
  // Closing the write end wakes the poll in Serve, and the read end is closed only after the join,
  // so that the thread never polls a descriptor already closed.
  void Stop() {
    if (!thread_.joinable()) return;
    ::close(stop_[1]);
    thread_.join();
    ::close(stop_[0]);
  }

  void Serve() {
    // Kept across reads, since a command may arrive in several pieces.
    std::string line;
    for (bool stopping = false;;) {
      pollfd fds[2] = {{stop_[0], POLLIN, 0}, {pty_.Master(), POLLIN, 0}};
      // Once told to stop, only what is still on its way is taken in.
      if (::poll(fds, 2, stopping ? 0 : -1) < 0) return;
      // The closed write end shows up as a hang-up, not as readable data, so any event on the pipe
      // counts as the word to stop.
      if (fds[0].revents != 0) stopping = true;
      // With nothing to read, a stopping thread is finished, because its poll no longer waits;
      // otherwise it goes back to waiting.
      if (!(fds[1].revents & POLLIN)) {
        if (stopping) return;
        continue;
      }
      char buffer[256];
      const ssize_t n = ::read(pty_.Master(), buffer, sizeof buffer);
      if (n <= 0) {
        if (stopping) return;
        continue;
      }
      for (ssize_t i = 0; i < n; ++i) {
        // The carriage return is kept here too, which is why the expected strings read like
        // AT\rATI\r.
        heard_ += buffer[i];
        if (buffer[i] != '\r') {
          line += buffer[i];
          continue;
        }
        // A command missing from the script gets no reply at all; an empty script therefore makes
        // a silent modem.
        if (const auto answer = answers_.find(line); answer != answers_.end()) {
          pty_.Say(answer->second);
        }
        line.clear();
      }
    }
  }

  ModemPty& pty_;
  std::map<std::string, std::string> answers_;
  int stop_[2] = {-1, -1};
  // Written by the serving thread alone, and read by the test only after that thread has been
  // joined.
  std::string heard_;
  std::thread thread_;
};

struct HabitCase {
  const char* name;
  std::map<std::string, std::string> answers;
  Outcome outcome;
  Strings identity;
  Strings details;
  // An empty list means the modem answered but named no fax class, as with the answer 0; no value
  // means it refused the question or was never asked.
  std::optional<Strings> fax_classes;
  const char* heard;  // the commands, in order
};

// OK to AT, as a word or as the number 0, makes the modem a Hayes one, and the other three
// questions follow even if one of them gets ERROR. ATI fills the identity and ATI3 the details.
// ERROR or other text after AT gives kNotHayes, no reply gives kSilent, and in both cases nothing
// more is sent.
TEST(ModemProbeTest, UnderstandsModemsOfEveryHabit) {
  const char* all = "AT\rATI\rATI3\rAT+FCLASS=?\r";
  const HabitCase cases[] = {
      {"words with echo",
       {{"AT", "AT\r\r\nOK\r\n"},
        {"ATI", "ATI\r\r\n5601\r\n\r\nOK\r\n"},
        {"ATI3", "ATI3\r\r\nV.92 Fax Modem Version 1.2\r\n\r\nOK\r\n"},
        {"AT+FCLASS=?", "AT+FCLASS=?\r\r\n0,1,1.0,2\r\n\r\nOK\r\n"}},
       Outcome::kHayes,
       {"5601"},
       {"V.92 Fax Modem Version 1.2"},
       Strings{"1", "1.0", "2"},
       all},
      {"numbers without echo, an answer in pieces",
       {{"AT", "0\r"},
        {"ATI", "5601\r\n0\r"},
        {"ATI3", "4\r"},
        {"AT+FCLASS=?", "(0-1)\r\nRING\r\n0\r"}},
       Outcome::kHayes,
       {"5601"},
       {},
       Strings{"1"},
       all},
      {"information over two lines",
       {{"AT", "\r\nOK\r\n"},
        {"ATI", "\r\nMODEM\r\nREV 2\r\n\r\nOK\r\n"},
        {"ATI3", "\r\nOK\r\n"},
        {"AT+FCLASS=?", "\r\n0\r\n\r\nOK\r\n"}},
       Outcome::kHayes,
       {"MODEM", "REV 2"},
       {},
       Strings{},
       all},
      {"no fax at all",
       {{"AT", "\r\nOK\r\n"},
        {"ATI", "\r\nOK\r\n"},
        {"ATI3", "\r\nERROR\r\n"},
        {"AT+FCLASS=?", "\r\nERROR\r\n"}},
       Outcome::kHayes,
       {},
       {},
       std::nullopt,
       all},
      {"silent after AT", {}, Outcome::kSilent, {}, {}, std::nullopt, "AT\r"},
      {"something else on the line",
       {{"AT", "login: "}},
       Outcome::kNotHayes,
       {},
       {},
       std::nullopt,
       "AT\r"},
      {"ERROR to AT", {{"AT", "\r\nERROR\r\n"}}, Outcome::kNotHayes, {}, {}, std::nullopt, "AT\r"},
  };
  for (const HabitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The test keeps the slave open, so that the master never sees a hang-up between the probe's
    // opening and closing the port; a descriptor of the probe's own process holds nothing.
    ModemPty pty;
    ScriptedModem modem(pty, c.answers);
    const std::optional<ModemProbe> probe = ProbeModem(pty.SlavePath(), 300ms);
    const std::string heard = modem.Heard();
    EXPECT_EQ(probe->outcome, c.outcome);
    EXPECT_EQ(probe->identity, c.identity);
    EXPECT_EQ(probe->details, c.details);
    EXPECT_EQ(probe->fax_classes, c.fax_classes);
    EXPECT_EQ(heard, c.heard);
  }
}

TEST(ModemProbeTest, LeavesALineAnotherProgramHoldsUntouched) {
  ModemPty pty;
  // The test's own slave descriptor goes first, leaving the one opened below to stand for the
  // other program.
  pty.CloseSlave();
  // Another program's descriptor, with the lock this program's own calls take too.
  const int holder = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // An flock lock belongs to the open file description, not to the process, so it also conflicts
  // with a separate opening of the port within this same program.
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  const termios before = pty.Settings();

  const ModemProbe probe = ProbeModem(pty.SlavePath(), 300ms);
  EXPECT_EQ(probe.outcome, Outcome::kHeld);
  ASSERT_TRUE(probe.holder);
  EXPECT_EQ(probe.holder->how, LineOccupant::How::kFlock);
  EXPECT_EQ(pty.Received(), "");
  // A port the probe opened would have its output made raw and hang up on close.
  const termios after = pty.Settings();
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  ::close(holder);
}

// Each path is told apart by what stands there: a regular file, something else that is no
// terminal, or nothing. An empty path counts as missing.
TEST(ModemProbeTest, AsksNothingOfWhatIsNoSerialPort) {
  TempFolder folder;
  const std::string file = folder.File("modem.txt");
  WriteBytes(file, "what was there\n");
  const std::string fifo = folder.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string missing = folder.File("modem-not-there");

  const struct {
    std::string path;
    Outcome outcome;
  } cases[] = {
      {file, Outcome::kPlainFile},
      {fifo, Outcome::kNotTerminal},
      {folder.Path().string(), Outcome::kNotTerminal},
      {missing, Outcome::kMissing},
      {"/dev/ttyACM-pelmora-none", Outcome::kMissing},
      {"", Outcome::kMissing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ProbeModem(c.path, 300ms).outcome, c.outcome);
  }
  // A call creates a missing file to stand in for the modem; a probe never does.
  EXPECT_FALSE(ReadBytes(missing));
  EXPECT_EQ(ReadBytes(file), "what was there\n");
}

}  // namespace
}  // namespace pelmora
