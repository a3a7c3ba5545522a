#include "session/session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "modem_pty.h"
#include "platform/errors.h"
#include "scoped_env.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

using test_support::ModemPty;
using test_support::TempFolder;
using test_support::WriteBytes;

class QuietControls : public CallControls {
 public:
  void SetEntryReadOnly(bool) override {}
  void FocusEntryAndSelectAll() override {}
  void SetClearEnabled(bool) override {}
  void SetCallButtonCaption(std::string_view text) override { caption = text; }
  void StartTimer() override {}
  void StopTimer() override {}
  int ProgressPosition() const override { return 0; }
  void SetProgressPosition(int) override {}
  void WatchPort(int) override {}
  void StopWatchingPort() override {}
  std::string caption;
};

class RecordedBoxes : public MessageBoxes {
 public:
  MessageAnswer Show(std::string_view, std::string_view text, MessageIcon,
                     MessageButtons) override {
    shown.emplace_back(text);
    return MessageAnswer::Ok;
  }
  std::vector<std::string> shown;
};

class QuietView : public FaxReceiverView {
 public:
  void ShowState(std::string_view) override {}
  void ShowPage(const std::string&) override {}
  void ShowFailure(std::string_view) override {}
};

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

}  // namespace
}  // namespace pelmora
