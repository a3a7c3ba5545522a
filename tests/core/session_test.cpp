#include "session/session.h"

#include <gtest/gtest.h>

#include <poll.h>
#include "quiet_call.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "modem_pty.h"
#include "platform/errors.h"
#include "scoped_env.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

using test_support::ModemPty;
using test_support::QuietControls;
using test_support::QuietView;
using test_support::ReadBytes;
using test_support::RecordedBoxes;
using test_support::TempFolder;
using test_support::WriteBytes;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A session on a settings file whose COM1 is a pseudo-terminal and COM2 a device that takes no
// bytes, as a window would hold it.
class SessionTest : public testing::Test {
 protected:
  void SetUp() override {
    modem_.CloseSlave();
    std::filesystem::create_directory(folder_.File("lock"));
    WriteBytes(ini_, "[Config]\r\nFaxNr=08123456\r\n[Ports]\r\nCOM1=" + modem_.SlavePath() +
                         "\r\nCOM2=/dev/full\r\n");
    session_.LoadSettings();
    session_.Keys().Convert("ABC123");
  }

  ModemPty modem_;
  TempFolder folder_;
  std::string data_ = folder_.File("data");
  test_support::ScopedEnv data_home_{"XDG_DATA_HOME", data_.c_str()};  // the history's folder
  std::string ini_ = folder_.File("pelmora.ini");
  Session session_{ini_, folder_.File("lock")};
  QuietControls controls_;
  RecordedBoxes boxes_;
};

TEST_F(SessionTest, TheCallAndTheReceptionShareTheLineThroughTheSession) {
  CallControl& call = session_.AttachCall(controls_, boxes_);
  QuietView view;
  session_.AttachReception(view);

  call.ButtonPress();
  EXPECT_EQ("Porten anv\xE4nds av ett samtal.", session_.ReserveLineForReception());
  call.ButtonPress();
  ASSERT_EQ("", session_.ReserveLineForReception());
  call.ButtonPress();
  ASSERT_EQ(1u, boxes_.shown.size());
  EXPECT_EQ("Porten anv\xE4nds av faxmottagningen.", boxes_.shown[0]);
  EXPECT_EQ(kCaptionIdle, controls_.caption);
  session_.StopReception();
  EXPECT_FALSE(session_.Line().Holder().has_value());
}

// A dial that fails leaves the line free, so the reception can have it at once.
TEST_F(SessionTest, AFailedDialLeavesTheLineToTheReception) {
  WriteBytes(ini_, "[Config]\r\nComPort=2\r\nFaxNr=08123456\r\n[Ports]\r\nCOM2=/dev/full\r\n");
  session_.LoadSettings();
  CallControl& call = session_.AttachCall(controls_, boxes_);
  EXPECT_THROW(call.ButtonPress(), InOutError);
  EXPECT_EQ(CallState::kIdle, call.State());
  EXPECT_EQ("", session_.ReserveLineForReception());
  EXPECT_EQ(LineHolder::kFaxReceiver, session_.Line().Holder());
  session_.StopReception();
}

// The window that shows the call takes it with it: a call under way ends and the line is free.
// Another window's going does not touch it. The number last called stays known.
TEST_F(SessionTest, DetachingTheWindowEndsTheCallAndFreesTheLine) {
  session_.AttachCall(controls_, boxes_).ButtonPress();
  EXPECT_EQ(LineHolder::kCall, session_.Line().Holder());
  QuietControls other;
  session_.DetachCall(other);
  EXPECT_TRUE(session_.Call().Calling());
  EXPECT_FALSE(modem_.HungUp());

  session_.DetachCall(controls_);
  EXPECT_TRUE(modem_.HungUp());
  EXPECT_FALSE(session_.Line().Holder().has_value());
  EXPECT_EQ("ABC123", session_.LastRegistration());
}

// The main window's part in the wait for the answer, without a receiver: the line stays the
// reception's until the wait ends.
class RecordedAnswerView : public FaxAnswerView {
 public:
  void ShowAnswerStatus(std::string_view text) override { statuses.emplace_back(text); }
  void StartWatchingAnswer() override { ++started; }
  void StopWatchingAnswer() override { ++stopped; }
  std::vector<std::string> statuses;
  int started = 0;
  int stopped = 0;
};

// A session whose calls end on a pseudo-terminal of their own, with the answer's settings given.
class AnswerWaitTest : public testing::Test {
 protected:
  // Settings with `port` on COM1, the timer ending a call after two ticks, and `fax` as the [Fax]
  // section's lines.
  void WriteSettings(const std::string& port, const std::string& fax) {
    WriteBytes(ini_,
               "[Config]\r\nFaxNr=08123456\r\nAutoHangUp=1\r\nAutoHangUpSek=2\r\n[Ports]\r\nCOM1=" +
                   port + "\r\n[Fax]\r\n" + fax);
    session_.LoadSettings();
  }

  // Dials ABC123 on `modem` and waits for the line to go out.
  void Dial() {
    session_.Keys().Convert("ABC123");
    CallControl& call = session_.Call();
    call.ButtonPress();
    ASSERT_TRUE(call.Calling());
    ASSERT_FALSE(modem_.Receive(10).empty());
  }

  // The modem says `reply`; the call reads it as the window's notifier would.
  void Reply(const std::string& reply) {
    modem_.Say("\r\n" + reply + "\r\n");
    pollfd ready{controls_.watched, POLLIN, 0};
    ASSERT_EQ(1, ::poll(&ready, 1, 10000));
    session_.Call().PortReadable();
  }

  // Ends a call that got through with Lägg På, and checks that the answer is awaited.
  void CallAndWait() {
    Dial();
    session_.Call().ButtonPress();
    ASSERT_TRUE(session_.WaitingForAnswer());
  }

  std::optional<std::string> LockFile() const {
    return ReadBytes(folder_.File("lock/" + LockFileName(modem_.SlavePath())));
  }

  void SetUp() override {
    modem_.CloseSlave();
    std::filesystem::create_directory(folder_.File("lock"));
    session_.AttachCall(controls_, boxes_);
    session_.AttachAnswerView(view_);
  }
  void TearDown() override { session_.DetachAnswerView(view_); }

  ModemPty modem_;
  TempFolder folder_;
  std::string data_ = folder_.File("data");
  test_support::ScopedEnv data_home_{"XDG_DATA_HOME", data_.c_str()};  // the history's folder
  std::string ini_ = folder_.File("pelmora.ini");
  Session session_{ini_, folder_.File("lock")};
  QuietControls controls_;
  RecordedBoxes boxes_;
  RecordedAnswerView view_;
};

// Only a call that got through is followed by the wait, and only with the choice on; the line goes
// to the reception without being free between, its lock file staying in place.
TEST_F(AnswerWaitTest, OnlyACallThatGotThroughHandsItsLineToTheAnswer) {
  enum class End { kButton, kTimer, kReply, kFailedDial };
  struct Case {
    const char* name;
    End end;
    const char* reply;
    const char* fax;  // the [Fax] section
    bool waits;
  };
  const Case cases[] = {
      {"L\xE4gg P\xE5", End::kButton, "", "ReceiveAfterCall=1\r\n", true},
      {"the timer", End::kTimer, "", "ReceiveAfterCall=1\r\n", true},
      {"NO CARRIER", End::kReply, "NO CARRIER", "ReceiveAfterCall=1\r\n", true},
      {"BUSY", End::kReply, "BUSY", "ReceiveAfterCall=1\r\n", false},
      {"NO DIALTONE", End::kReply, "NO DIALTONE", "ReceiveAfterCall=1\r\n", false},
      {"NO ANSWER", End::kReply, "NO ANSWER", "ReceiveAfterCall=1\r\n", false},
      {"ERROR", End::kReply, "ERROR", "ReceiveAfterCall=1\r\n", false},
      {"a failed write", End::kFailedDial, "/dev/full", "ReceiveAfterCall=1\r\n", false},
      {"a failed open", End::kFailedDial, "no-such-folder/port", "ReceiveAfterCall=1\r\n", false},
      {"the choice off", End::kButton, "", "ReceiveAfterCall=0\r\n", false},
      {"no choice made", End::kButton, "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view_ = RecordedAnswerView();
    if (c.end == End::kFailedDial) {
      const std::string port = c.reply[0] == '/' ? std::string(c.reply) : folder_.File(c.reply);
      WriteSettings(port, c.fax);
      session_.Keys().Convert("ABC123");
      EXPECT_ANY_THROW(session_.Call().ButtonPress());
    } else {
      WriteSettings(modem_.SlavePath(), c.fax);
      Dial();
      switch (c.end) {
        case End::kButton:
          session_.Call().ButtonPress();
          break;
        case End::kTimer:
          session_.Call().Tick();
          ASSERT_TRUE(session_.Call().Calling());
          session_.Call().Tick();
          break;
        default:
          Reply(c.reply);
      }
      ASSERT_FALSE(session_.Call().Calling());
      EXPECT_TRUE(modem_.HungUp()) << "the call's port is released";
    }
    if (c.waits) {
      EXPECT_TRUE(session_.WaitingForAnswer());
      EXPECT_EQ(LineHolder::kFaxReceiver, session_.Line().Holder());
      EXPECT_TRUE(LockFile().has_value());
      EXPECT_EQ("ABC123", session_.AnswerRegistration());
      EXPECT_EQ(std::vector<std::string>{std::string(kWaitingForAnswer)}, view_.statuses);
      EXPECT_EQ(1, view_.started);
      session_.AnswerWaitTick(Clock::now() + 24h);
      EXPECT_FALSE(session_.Line().Holder().has_value());
    } else {
      EXPECT_FALSE(session_.WaitingForAnswer());
      EXPECT_FALSE(session_.Line().Holder().has_value());
      EXPECT_FALSE(LockFile().has_value());
      EXPECT_TRUE(view_.statuses.empty());
      EXPECT_EQ(0, view_.started);
    }
  }
}

// The wait lasts [Fax] WaitMinutes, five when the value is missing or makes no sense; then the
// line is free and the status says how long it waited.
TEST_F(AnswerWaitTest, TheWaitEndsAtItsLimitAndFreesTheLine) {
  struct Case {
    const char* fax;
    std::chrono::seconds limit;
    const char* text;
  };
  const Case cases[] = {
      {"ReceiveAfterCall=1\r\n", 5min, "Inget fax kom inom 5 minuter."},
      {"ReceiveAfterCall=1\r\nWaitMinutes=2\r\n", 2min, "Inget fax kom inom 2 minuter."},
      {"ReceiveAfterCall=1\r\nWaitMinutes=1\r\n", 1min, "Inget fax kom inom 1 minut."},
      {"ReceiveAfterCall=1\r\nWaitMinutes=0\r\n", 5min, "Inget fax kom inom 5 minuter."},
      {"ReceiveAfterCall=1\r\nWaitMinutes=fem\r\n", 5min, "Inget fax kom inom 5 minuter."},
      {"ReceiveAfterCall=1\r\nWaitMinutes=$A\r\n", 10min, "Inget fax kom inom 10 minuter."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fax);
    view_ = RecordedAnswerView();
    WriteSettings(modem_.SlavePath(), c.fax);
    const Clock::time_point before = Clock::now();
    CallAndWait();
    const Clock::time_point after = Clock::now();

    session_.AnswerWaitTick(before + c.limit - 1s);
    EXPECT_TRUE(session_.WaitingForAnswer());
    EXPECT_EQ(LineHolder::kFaxReceiver, session_.Line().Holder());
    EXPECT_EQ(0, view_.stopped);

    session_.AnswerWaitTick(after + c.limit);
    EXPECT_FALSE(session_.WaitingForAnswer());
    EXPECT_FALSE(session_.Line().Holder().has_value());
    EXPECT_FALSE(LockFile().has_value());
    EXPECT_EQ(1, view_.stopped);
    EXPECT_EQ(c.text, view_.statuses.back());
  }

  // A limit given to the session counts instead; the text keeps the setting's minutes.
  session_.SetAnswerWaitLimit(3s);
  const Clock::time_point before = Clock::now();
  CallAndWait();
  session_.AnswerWaitTick(before + 2s);
  EXPECT_TRUE(session_.WaitingForAnswer());
  session_.AnswerWaitTick(Clock::now() + 3s);
  EXPECT_FALSE(session_.Line().Holder().has_value());
  EXPECT_EQ("Inget fax kom inom 10 minuter.", view_.statuses.back());
}

// Ring Upp while the reception only waits: the wait ends and the call dials, with no box.
TEST_F(AnswerWaitTest, RingUppDuringTheWaitTakesTheLineBackAndDials) {
  WriteSettings(modem_.SlavePath(), "ReceiveAfterCall=1\r\n");
  CallAndWait();
  view_ = RecordedAnswerView();
  Dial();
  EXPECT_EQ(LineHolder::kCall, session_.Line().Holder());
  EXPECT_FALSE(session_.WaitingForAnswer());
  EXPECT_EQ(1, view_.stopped);
  EXPECT_EQ(std::vector<std::string>{""}, view_.statuses);
  EXPECT_EQ(std::vector<std::string>{}, boxes_.shown);

  // That call, ended, is followed by a wait of its own.
  session_.Call().ButtonPress();
  EXPECT_TRUE(session_.WaitingForAnswer());
}

// The window going (the program closing) ends the wait and frees the line; a call ended after it
// has no one to wait for its answer.
TEST_F(AnswerWaitTest, DetachingTheViewEndsTheWait) {
  WriteSettings(modem_.SlavePath(), "ReceiveAfterCall=1\r\n");
  CallAndWait();
  session_.DetachAnswerView(view_);
  EXPECT_EQ(1, view_.stopped);
  EXPECT_FALSE(session_.WaitingForAnswer());
  EXPECT_FALSE(session_.Line().Holder().has_value());
  EXPECT_FALSE(LockFile().has_value());

  Dial();
  session_.Call().ButtonPress();
  EXPECT_FALSE(session_.WaitingForAnswer());
  EXPECT_FALSE(session_.Line().Holder().has_value());
}

}  // namespace
}  // namespace pelmora
