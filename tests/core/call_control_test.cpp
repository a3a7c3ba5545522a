#include "call/call_control.h"

#include <fcntl.h>
#include <poll.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modem_pty.h"
#include "other_program.h"
#include "platform/child_process.h"
#include "platform/errors.h"
#include "recording_call.h"
#include "temp_folder.h"
#include "xoff_line.h"

namespace pelmora {
namespace {

using test_support::ModemPty;
using test_support::RecordingBoxes;
using test_support::RecordingControls;
using test_support::StoppedLine;
using test_support::TempFolder;
using test_support::WriteBytes;

// A pseudo-terminal standing in for the modem, mapped as COM1 in a temporary settings file, and a
// lock folder of the test's own.
class CallControlTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(lock_folder_);
    modem_.CloseSlave();
    WriteBytes(ini_, "[Ports]\r\nCOM1=" + modem_.SlavePath() + "\r\n");

    keypad_.BuildTable();
    keypad_.Convert("ABC123");
    settings_.PortName = "COM1:";
    settings_.PauseUnits = 1;
    settings_.FaxNumber = "08123456";
    settings_.RegistryNumber = "0771252525";
    settings_.AutoHangUpOn = true;
    settings_.AutoHangUpSeconds = 30;
  }

  // What the modem has received so far, without waiting for more.
  std::string Received() { return modem_.Received(); }

  // The master side sees a hang-up once no one holds the port any more.
  bool HungUp() { return modem_.HungUp(); }

  void ExpectIdle() {
    EXPECT_EQ(kCaptionIdle, controls_.caption);
    EXPECT_FALSE(controls_.entry_read_only);
    EXPECT_TRUE(controls_.clear_enabled);
    EXPECT_FALSE(controls_.timer_running);
    EXPECT_EQ(0, controls_.progress);
    EXPECT_EQ(0, call_.TickCount());
    EXPECT_FALSE(call_.Calling());
    EXPECT_EQ(CallState::kIdle, call_.State());
    EXPECT_FALSE(line_.Holder().has_value()) << "the line is free";
  }

  void ExpectCalling() {
    EXPECT_EQ(kCaptionCalling, controls_.caption);
    EXPECT_TRUE(controls_.entry_read_only);
    EXPECT_FALSE(controls_.clear_enabled);
    EXPECT_TRUE(call_.Calling());
    EXPECT_EQ(LineHolder::kCall, line_.Holder());
  }

  ModemPty modem_;
  TempFolder folder_;
  std::string ini_ = folder_.File("pelmora.ini");
  std::string lock_folder_ = folder_.File("lock");
  ModemLine line_{lock_folder_};
  Keypad keypad_;
  CallSettings settings_;
  RecordingControls controls_;
  RecordingBoxes boxes_;
  CallControl call_{controls_, boxes_, settings_, keypad_, ini_, line_};
};

const char kLine[] = "ATDT0771252525,,,1,#,212223123#,1,08123456#,1,\r\n";

// What the window's notifier does: hands the port over each time it has input, until the call
// stops watching it. Every wait is bounded, so a fault fails the test instead of hanging it.
void NotifyUntilUnwatched(const RecordingControls& controls, CallControl& call) {
  for (int i = 0; i < 100 && controls.watched >= 0; ++i) {
    pollfd ready{controls.watched, POLLIN, 0};
    if (::poll(&ready, 1, 10000) != 1) break;
    call.PortReadable();
  }
}

// One notification, once the port has input.
void NotifyOnce(const RecordingControls& controls, CallControl& call) {
  ASSERT_GE(controls.watched, 0);
  pollfd ready{controls.watched, POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 10000), 1);
  call.PortReadable();
}

struct EndingCase {
  const char* reply;
  const char* box;  // caption|text, or empty for none
  MessageIcon icon;
};

TEST_F(CallControlTest, ResultsThatEndTheCallHangUpAsTheButtonDoes) {
  const EndingCase cases[] = {
      {"NO DIALTONE", "Pelmora|Ingen kopplingston. (NO DIALTONE)", MessageIcon::Error},
      {"no dial tone", "Pelmora|Ingen kopplingston. (no dial tone)", MessageIcon::Error},
      {"BUSY", "Pelmora|Upptaget. (BUSY)", MessageIcon::Information},
      {"No Answer", "Pelmora|Inget svar. (No Answer)", MessageIcon::Information},
      {"ERROR", "Pelmora|Modemet godtog inte kommandot. (ERROR)", MessageIcon::Error},
      {"NO CARRIER", "", MessageIcon::Information},
  };
  // A port as a modem program sets it up, and one with a terminal's defaults.
  for (const bool raw : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.reply) + (raw ? ", raw" : ", canonical"));
      // A line of its own each time, so nothing one case leaves behind reaches the next.
      ModemPty modem;
      if (raw) modem.MakeRaw();
      modem.CloseSlave();
      WriteBytes(ini_, "[Ports]\r\nCOM1=" + modem.SlavePath() + "\r\n");
      boxes_.shown.clear();
      const int focus_before = controls_.focus_and_select;

      call_.ButtonPress();
      ASSERT_EQ(kLine, modem.Receive(sizeof kLine - 1));
      call_.Tick();
      // The echo, the result, and an error after it that belongs to no call.
      modem.Say(std::string(kLine).insert(sizeof kLine - 3, "\r") + c.reply + "\r\n\r\nERROR\r\n");
      NotifyUntilUnwatched(controls_, call_);

      ExpectIdle();
      EXPECT_EQ(focus_before + 1, controls_.focus_and_select);
      EXPECT_EQ(-1, controls_.watched);
      EXPECT_TRUE(modem.HungUp());
      if (*c.box) {
        ASSERT_EQ(1u, boxes_.shown.size());
        EXPECT_EQ(c.box, boxes_.shown[0]);
        EXPECT_EQ(c.icon, boxes_.last_icon);
        EXPECT_EQ(MessageButtons::Ok, boxes_.last_buttons);
      } else {
        EXPECT_TRUE(boxes_.shown.empty());
      }
    }
  }
}

TEST_F(CallControlTest, OtherAnswersLeaveTheCallAsItIs) {
  modem_.MakeRaw();
  settings_.AutoHangUpSeconds = 2;
  call_.ButtonPress();
  Received();
  modem_.Say("\r\nOK\r\n\r\nCONNECT 2400\r\n\r\nRING\r\n\r\nHELLO\r\n\r\nBU");
  NotifyOnce(controls_, call_);
  ExpectCalling();
  EXPECT_TRUE(controls_.timer_running);
  EXPECT_GE(controls_.watched, 0);
  EXPECT_TRUE(boxes_.shown.empty());

  // The rest of a result split across reads still counts.
  modem_.Say("SY\r\n");
  NotifyUntilUnwatched(controls_, call_);
  ExpectIdle();
  ASSERT_EQ(1u, boxes_.shown.size());
  EXPECT_EQ("Pelmora|Upptaget. (BUSY)", boxes_.shown[0]);

  // A modem that says nothing but OK: the timer ends the call as before.
  call_.ButtonPress();
  Received();
  modem_.Say("\r\nOK\r\n");
  NotifyOnce(controls_, call_);
  call_.Tick();
  ExpectCalling();
  call_.Tick();
  ExpectIdle();
  EXPECT_TRUE(HungUp());
  EXPECT_EQ(1u, boxes_.shown.size());
}

// A plain file standing in for the modem holds only our own line, and a modem that has gone
// away says nothing more: either way the window stops watching and the call goes on.
TEST_F(CallControlTest, APortWithNothingToSayIsNoLongerWatched) {
  const std::string file = folder_.File("capture");
  WriteBytes(file, "");
  WriteBytes(ini_, "[Ports]\r\nCOM1=" + modem_.SlavePath() + "\r\nCOM2=" + file + "\r\n");
  for (const char* port : {"COM2:", "COM1:"}) {
    SCOPED_TRACE(port);
    settings_.PortName = port;
    call_.ButtonPress();
    if (settings_.PortName == "COM1:") modem_.CloseMaster();
    NotifyOnce(controls_, call_);
    EXPECT_EQ(-1, controls_.watched);
    ExpectCalling();
    EXPECT_TRUE(boxes_.shown.empty());
    call_.ButtonPress();
    ExpectIdle();
  }
  EXPECT_EQ(kLine, test_support::ReadBytes(file));
}

TEST_F(CallControlTest, EmptyFaxNumberShowsTheErrorAndChangesNothing) {
  settings_.FaxNumber.clear();
  call_.ButtonPress();
  ASSERT_EQ(1u, boxes_.shown.size());
  EXPECT_EQ("Error|Du m\xE5ste skriva in ett Faxnummer!", boxes_.shown[0]);
  EXPECT_EQ(MessageIcon::Error, boxes_.last_icon);
  EXPECT_EQ(MessageButtons::Ok, boxes_.last_buttons);
  EXPECT_EQ(0, controls_.focus_and_select);
  ExpectIdle();
  EXPECT_EQ("", Received());
}

TEST_F(CallControlTest, ButtonStartsTheCallAndEndsIt) {
  EXPECT_EQ("", call_.LastRegistration());
  call_.ButtonPress();
  ExpectCalling();
  EXPECT_EQ("ABC123", call_.LastRegistration());
  // Other programs that use lock files are kept off while the call holds the line.
  EXPECT_EQ(test_support::HdbLock(::getpid()),
            test_support::ReadBytes(lock_folder_ + "/" + LockFileName(modem_.SlavePath())));
  EXPECT_TRUE(controls_.timer_running);
  // The whole line is there at once, while the port stays open.
  EXPECT_EQ(kLine, Received());
  EXPECT_EQ("0771252525,,,1,#,212223123#,1,08123456#,1,", call_.DialString());
  EXPECT_FALSE(HungUp());

  call_.ButtonPress();
  ExpectIdle();
  EXPECT_EQ(1, controls_.focus_and_select);
  EXPECT_TRUE(HungUp());
  EXPECT_TRUE(std::filesystem::is_empty(lock_folder_));

  // The next call opens the port from scratch.
  call_.ButtonPress();
  ExpectCalling();
  EXPECT_EQ(kLine, Received());
  call_.ButtonPress();
  ExpectIdle();
}

TEST_F(CallControlTest, SettingsAreReadWhenTheCallIsMade) {
  call_.ButtonPress();
  call_.ButtonPress();
  Received();
  settings_.PauseUnits = 0;
  settings_.FaxNumber = "99";
  keypad_.Convert("MSZ904");
  call_.ButtonPress();
  EXPECT_EQ("ATDT0771252525,,1#617494904#199#1,\r\n", Received());
  call_.ButtonPress();
}

struct TickCase {
  const char* name;
  bool auto_hang_up;
  int seconds;
  int ticks;            // ticks delivered while the timer runs
  int lowered_seconds;  // a reload during the call, after 10 ticks; 0 for none
  int hung_up_at;       // tick at which the call ended; 0 for never
  int progress_at_end;  // bar position after the last tick when the call goes on
};

TEST_F(CallControlTest, AutomaticHangUpTable) {
  const TickCase cases[] = {
      {"ends at the set second", true, 5, 5, 0, 5, 0},
      {"bar wraps after 30, ends at 45", true, 45, 45, 0, 45, 0},
      {"zero never ends", true, 0, 70, 0, 0, 8},
      {"negative never ends", true, -3, 40, 0, 0, 9},
      {"lowered below the count never ends", true, 30, 40, 5, 0, 9},
      {"raised during the call ends later", true, 12, 20, 20, 20, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings_.AutoHangUpOn = c.auto_hang_up;
    settings_.AutoHangUpSeconds = c.seconds;
    call_.ButtonPress();
    ASSERT_TRUE(controls_.timer_running);
    int ended = 0;
    for (int tick = 1; tick <= c.ticks && controls_.timer_running; ++tick) {
      if (tick == 11 && c.lowered_seconds != 0) settings_.AutoHangUpSeconds = c.lowered_seconds;
      call_.Tick();
      if (!call_.Calling()) ended = tick;
      if (tick == 30 && c.hung_up_at != 30) {
        EXPECT_EQ(30, controls_.progress);
      }
      if (tick == 31 && ended == 0) {
        EXPECT_EQ(0, controls_.progress);
      }
    }
    EXPECT_EQ(c.hung_up_at, ended);
    if (ended) {
      ExpectIdle();
      EXPECT_TRUE(HungUp());
    } else {
      ExpectCalling();
      EXPECT_EQ(c.ticks, call_.TickCount());
      EXPECT_EQ(c.progress_at_end, controls_.progress);
      call_.ButtonPress();
      ExpectIdle();
    }
    Received();
  }
}

TEST_F(CallControlTest, NoTimerWithoutAutomaticHangUpEvenIfSwitchedOnLater) {
  settings_.AutoHangUpOn = false;
  call_.ButtonPress();
  ExpectCalling();
  EXPECT_FALSE(controls_.timer_running);
  EXPECT_EQ(0, controls_.progress);
  settings_.AutoHangUpOn = true;
  EXPECT_FALSE(controls_.timer_running);
  call_.ButtonPress();
  ExpectIdle();
}

TEST_F(CallControlTest, SwitchingAutomaticHangUpOffDoesNotStopARunningTimer) {
  settings_.AutoHangUpSeconds = 3;
  call_.ButtonPress();
  settings_.AutoHangUpOn = false;
  call_.Tick();
  call_.Tick();
  EXPECT_TRUE(controls_.timer_running);
  call_.Tick();
  ExpectIdle();
}

// A dial that fails, at opening the port or at writing the line, leaves no call behind: the window
// is idle as after Lägg På, the port and the line are free, and the next press dials again.
TEST_F(CallControlTest, AFailedDialLeavesTheWindowIdleAndTheNextPressDialsAgain) {
  WriteBytes(ini_, "[Ports]\r\nCOM1=" + modem_.SlavePath() +
                       "\r\nCOM2=/dev/full\r\nCOM3=" + folder_.File("no-folder/modem") + "\r\n");
  // The run time's words first; for a port that would not open, the port, its device and what to
  // do follow.
  const struct {
    const char* name;
    const char* port;
    std::string error;
  } cases[] = {
      {"a port that names no device", "COM0:",
       "File not found. COM0 leder inte till n\xE5gon enhet. V\xE4lj modemet under Arkiv -> "
       "Inst\xE4llningar."},
      {"a device that is not there", "COM3:",
       "File not found. COM3 \xE4r " + folder_.File("no-folder/modem") +
           ", som inte finns. V\xE4lj modemet under Arkiv -> Inst\xE4llningar."},
      {"a device that takes no bytes", "COM2:", "I/O error 112"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings_.PortName = c.port;
    for (int press = 1; press <= 2; ++press) {
      try {
        call_.ButtonPress();
        ADD_FAILURE() << "no error";
      } catch (const InOutError& e) {
        EXPECT_EQ(c.error, e.what());
      }
      ExpectIdle();
      EXPECT_EQ(-1, controls_.watched);
    }
  }
  EXPECT_EQ(6, controls_.focus_and_select);
  EXPECT_TRUE(boxes_.shown.empty()) << "the error box is the window's";

  // The line was left free, and the next call goes out.
  settings_.PortName = "COM1:";
  call_.ButtonPress();
  ExpectCalling();
  EXPECT_EQ(kLine, Received());
  call_.ButtonPress();
}

// A modem that stops the line with XOFF: the handler returns with the serial time-out instead of
// freezing the window, and the port is released at once, without waiting for the line.
TEST_F(CallControlTest, AStoppedLineEndsTheDialWithTheTimeOutAndReleasesThePort) {
  StoppedLine stopped(modem_);
  try {
    call_.ButtonPress();
    FAIL() << "no error";
  } catch (const InOutError& e) {
    EXPECT_STREQ("I/O error 1121", e.what());
  }
  ExpectIdle();

  stopped.Release();
  EXPECT_TRUE(HungUp());
  stopped.Resume();
  call_.ButtonPress();
  ExpectCalling();
  EXPECT_TRUE(Received().ends_with(kLine));
  call_.ButtonPress();
}

// efax waiting for a fax, with its lock file: a call is refused with a box and writes nothing.
TEST_F(CallControlTest, AnotherProgramsLockKeepsTheCallOffTheLine) {
  const std::string lock = lock_folder_ + "/" + LockFileName(modem_.SlavePath());
  // Held open here too, so that the line's other end does not see a hang-up before efax opens it.
  const int slave = ::open(modem_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  ChildProcess efax;
  efax.Start({"efax", "-d", modem_.SlavePath(), "-x", lock, "-w", "-jS0=1", "-r",
              folder_.File("fax"), "-v", "ewinx"});
  // The line's other end answers efax as a fax modem would, so that it stays and waits.
  std::string heard;
  std::string efax_log;
  const auto efax_waits = [&] {
    for (int round = 0; round < 1000; ++round) {
      efax.ReadOutput(efax_log);
      if (efax_log.find("waiting for activity") != std::string::npos) return true;
      pollfd ready[] = {{modem_.Master(), POLLIN, 0}, {efax.OutputFd(), POLLIN, 0}};
      if (::poll(ready, 2, 10000) <= 0) return false;
      if (ready[0].revents & POLLIN) {
        const std::string said = Received();
        heard += said;
        if (said.find("FCLASS=?") != std::string::npos) {
          modem_.Say("\r\n0,1,2\r\n\r\nOK\r\n");
        } else if (said.find('\r') != std::string::npos) {
          modem_.Say("\r\nOK\r\n");
        }
      }
    }
    return false;
  };
  ASSERT_TRUE(efax_waits()) << efax_log;
  ASSERT_TRUE(test_support::ReadBytes(lock).has_value());

  call_.ButtonPress();
  ASSERT_EQ(1u, boxes_.shown.size());
  EXPECT_EQ("Pelmora|Porten anv\xE4nds av ett annat program (efax).", boxes_.shown[0]);
  EXPECT_EQ(MessageIcon::Information, boxes_.last_icon);
  EXPECT_EQ(kCaptionIdle, controls_.caption);
  EXPECT_FALSE(controls_.entry_read_only);
  EXPECT_FALSE(line_.Holder().has_value());
  EXPECT_EQ(-1, controls_.watched);
  heard += Received();
  EXPECT_EQ(std::string::npos, heard.find("ATDT")) << heard;
  efax.Stop(std::chrono::milliseconds(0));
  ::close(slave);
}

// A program of ours that crashes while it holds the line leaves its lock behind; the next call
// takes the line all the same.
TEST_F(CallControlTest, AfterACrashWithTheLineHeldTheNextCallTakesIt) {
  const std::string lock = lock_folder_ + "/" + LockFileName(modem_.SlavePath());
  {
    test_support::OtherProgram crashed("pelmora", [&] {
      // Never ended: the lease and the port go only with the process.
      auto* call = new CallControl(controls_, boxes_, settings_, keypad_, ini_, line_);
      call->ButtonPress();
    });
    ASSERT_EQ(test_support::HdbLock(crashed.Pid()), test_support::ReadBytes(lock));
    EXPECT_EQ(kLine, modem_.Receive(sizeof kLine - 1));
    crashed.Kill();
  }
  EXPECT_TRUE(HungUp());
  call_.ButtonPress();
  ExpectCalling();
  EXPECT_EQ(kLine, Received());
  EXPECT_EQ(test_support::HdbLock(::getpid()), test_support::ReadBytes(lock));
  call_.ButtonPress();
  ExpectIdle();
}

TEST(ProgressTest, StepsAndWrapsPastTheMaximum) {
  EXPECT_EQ(1, SteppedProgress(0));
  EXPECT_EQ(30, SteppedProgress(29));
  EXPECT_EQ(0, SteppedProgress(30));
}

}  // namespace
}  // namespace pelmora
