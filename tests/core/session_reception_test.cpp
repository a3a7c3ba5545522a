// The fax reception as the session runs it after a call, against a modem on a pseudo-terminal:
// which call a reception belongs to, and who has the line when a reception cannot start or a call
// comes while a fax is coming in.

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fax/fax_folder.h"
#include "fax/fax_pages.h"
#include "modem_pty.h"
#include "quiet_call.h"
#include "scoped_env.h"
#include "session/session.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

using test_support::ModemPty;
using test_support::QuietControls;
using test_support::QuietView;
using test_support::ReadBytes;
using test_support::RecordedBoxes;
using test_support::ScopedEnv;
using test_support::TempFolder;
using test_support::WriteBytes;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The main window's part: the wait starts the answer's reception, as the window has it started.
class ReceivingAnswerView : public FaxAnswerView {
 public:
  explicit ReceivingAnswerView(Session& session) : session_(session) {}
  void ShowAnswerStatus(std::string_view text) override { statuses.emplace_back(text); }
  void StartWatchingAnswer() override { session_.StartReception(); }
  void StopWatchingAnswer() override { ++stopped; }
  std::vector<std::string> statuses;
  int stopped = 0;

 private:
  Session& session_;
};

class SessionReceptionTest : public testing::Test {
 protected:
  void SetUp() override {
    modem_.CloseSlave();
    std::filesystem::create_directory(folder_.File("lock"));
    std::filesystem::create_directory(folder_.File("bin"));
    WriteSettings(modem_.SlavePath());
    session_.AttachCall(controls_, boxes_);
    session_.AttachReception(receiver_view_);
    session_.AttachAnswerView(answer_view_);
  }
  void TearDown() override {
    session_.DetachAnswerView(answer_view_);
    session_.DetachReception(receiver_view_);
    StopAnswering();
  }

  void WriteSettings(const std::string& port) {
    WriteBytes(ini_, "[Config]\r\nFaxNr=08123456\r\n[Ports]\r\nCOM1=" + port +
                         "\r\n[Fax]\r\nReceiveAfterCall=1\r\n");
    session_.LoadSettings();
  }

  // The modem's side once the call is over: OK to each command, and with `ring` a call that
  // rings and connects at ATA, after which it stays silent.
  void AnswerCommands(bool ring) {
    modem_side_ = std::thread([this, ring] {
      std::string command;
      while (answering_) {
        const std::string got = modem_.Receive(1);
        if (got.empty()) continue;
        command += got;
        if (got != "\r") continue;
        if (command.find("ATA") != std::string::npos) {
          modem_.Say("\r\nCONNECT\r\n");
        } else {
          modem_.Say("\r\nOK\r\n");
          if (ring && command.find("+FRM=?") != std::string::npos) modem_.Say("\r\nRING\r\n");
        }
        command.clear();
      }
    });
  }
  void StopAnswering() {
    answering_ = false;
    if (modem_side_.joinable()) modem_side_.join();
  }

  // Dials ABC123 and ends the call with Lägg På once the line has gone out: the answer is awaited.
  void CallAndHangUp() {
    session_.Keys().Convert("ABC123");
    session_.Call().ButtonPress();
    ASSERT_TRUE(session_.Call().Calling());
    ASSERT_FALSE(modem_.Receive(10).empty());
    session_.Call().ButtonPress();
  }

  bool LockFileThere() const { return !std::filesystem::is_empty(folder_.File("lock")); }

  ModemPty modem_;
  TempFolder folder_;
  ScopedEnv data_home_{"XDG_DATA_HOME", folder_.File("data").c_str()};  // history and pages
  std::atomic<bool> answering_{true};
  std::thread modem_side_;
  std::string ini_ = folder_.File("pelmora.ini");
  Session session_{ini_, folder_.File("lock")};
  QuietControls controls_;
  RecordedBoxes boxes_;
  QuietView receiver_view_;
  ReceivingAnswerView answer_view_{session_};
};

// The answer's pages are named after the call; a reception the user starts after the wait has
// ended belongs to no call, however the wait ended.
TEST_F(SessionReceptionTest, AReceptionStartedByHandAfterTheWaitCarriesNoRegistration) {
  const struct {
    const char* name;
    void (*end_wait)(Session&);
  } cases[] = {
      {"the wait's limit passed", [](Session& s) { s.AnswerWaitTick(Clock::now() + 24h); }},
      {"the reception stopped by hand", [](Session& s) { s.StopReception(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CallAndHangUp();
    ASSERT_TRUE(session_.WaitingForAnswer());
    EXPECT_EQ("ABC123", session_.AnswerRegistration());
    c.end_wait(session_);
    ASSERT_FALSE(session_.Line().Holder().has_value());

    ASSERT_EQ("", session_.ReserveLineForReception());
    session_.StartReception();
    EXPECT_EQ("", session_.AnswerRegistration());
    // Its end tells nothing of the call's answer.
    const std::size_t statuses = answer_view_.statuses.size();
    session_.StopReception();
    EXPECT_EQ(statuses, answer_view_.statuses.size());
  }
}

// Once the registry's fax is coming in, Ring Upp is refused with the reason, and the reception
// keeps the line and goes on.
TEST_F(SessionReceptionTest, RingUppWhileTheAnswerComesInIsRefused) {
  CallAndHangUp();
  AnswerCommands(true);
  ASSERT_TRUE(session_.Receiving());
  const Clock::time_point deadline = Clock::now() + 60s;
  while (!session_.Reception().Answered() && Clock::now() < deadline) {
    pollfd output{session_.Reception().OutputFd(), POLLIN, 0};
    if (::poll(&output, 1, 100) == 1) session_.Reception().ReadOutput();
  }
  ASSERT_TRUE(session_.Reception().Answered());
  EXPECT_FALSE(session_.WaitingForAnswer());

  session_.Keys().Convert("ABC123");
  session_.Call().ButtonPress();
  EXPECT_FALSE(session_.Call().Calling());
  EXPECT_EQ(std::vector<std::string>{"Porten anv\xE4nds av faxmottagningen."}, boxes_.shown);
  EXPECT_TRUE(session_.Receiving());
  EXPECT_EQ(LineHolder::kFaxReceiver, session_.Line().Holder());
  EXPECT_TRUE(LockFileThere());
  EXPECT_EQ(0, answer_view_.stopped);
  EXPECT_EQ(std::vector<std::string>{std::string(kWaitingForAnswer)}, answer_view_.statuses);
}

// A reception that cannot start, by hand or as the answer's, leaves the line free for whoever
// comes next: no holder and no lock file.
TEST_F(SessionReceptionTest, AReceptionThatFailsToStartLeavesTheLineFree) {
  const struct {
    const char* name;
    bool plain_file;  // the port leads to a plain file, which no fax comes through; else nowhere
    bool after_call;
  } cases[] = {
      {"by hand, a missing device", false, false},
      {"by hand, a plain file", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.plain_file) WriteBytes(folder_.File("not-a-modem"), "");
    WriteSettings(folder_.File(c.plain_file ? "not-a-modem" : "ttyS9"));
    if (c.after_call) {
      try {
        CallAndHangUp();
      } catch (const std::exception&) {
        // The window shows it; the line is what matters here.
      }
      EXPECT_FALSE(session_.WaitingForAnswer());
    } else {
      ASSERT_EQ("", session_.ReserveLineForReception());
      EXPECT_ANY_THROW(session_.StartReception());
    }
    EXPECT_FALSE(session_.Receiving());
    EXPECT_FALSE(session_.Line().Holder().has_value());
    EXPECT_FALSE(LockFileThere());
    // Taken again at once.
    EXPECT_EQ("", session_.ReserveLineForReception());
    session_.StopReception();
  }
}

}  // namespace
}  // namespace pelmora
