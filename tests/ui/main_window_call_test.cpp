// The main window's calls through a modem on a pseudo-terminal: what the line receives, the
// modem's answers, the timer's hang-up and a port that fails.

#include <optional>
#include <string>

#include "device_turn.h"
#include "main_window_fixture.h"
#include "modem_pty.h"

namespace pelmora::ui {
namespace {

using testing_support::kLaggPa;

class MainWindowCallTest : public testing_support::MainWindowTest {
 protected:
  // A pseudo-terminal as the modem on COM1.
  std::string ModemPath() override {
    modem_.CloseSlave();
    return modem_.SlavePath();
  }

  // What the modem has received so far, without waiting for more.
  std::string Received() { return modem_.Received(); }

  test_support::ModemPty modem_;
};

TEST_F(MainWindowCallTest, TypingConvertsAndEnterCallsAndHangsUp) {
  WriteCallableIni();
  Open();
  EXPECT_TRUE(boxes_.shown.empty());
  EXPECT_EQ(QStringLiteral("      "), Regnr()->Text());
  EXPECT_FALSE(Button("RingUpp")->isEnabled());

  QTest::keyClicks(Regnr(), QStringLiteral("abc12"));
  EXPECT_EQ(QStringLiteral("ABC12 "), Regnr()->Text());
  EXPECT_FALSE(Button("RingUpp")->isEnabled());
  QTest::keyClick(Regnr(), Qt::Key_3);
  EXPECT_EQ(QStringLiteral("ABC123"), Regnr()->Text());
  EXPECT_EQ(QStringLiteral("212223123"), Code());
  EXPECT_TRUE(Button("RingUpp")->isEnabled());

  QTest::keyClick(Regnr(), Qt::Key_Return);
  EXPECT_EQ("ATDT0771252525,,,1,#,212223123#,1,08123456#,1,\r\n", Received());
  EXPECT_TRUE(Regnr()->isReadOnly());
  EXPECT_FALSE(Button("Rensa")->isEnabled());
  EXPECT_EQ(kLaggPa, Button("RingUpp")->text());
  EXPECT_TRUE(Timer1()->isActive());
  EXPECT_EQ(1000, Timer1()->interval());

  // Typing or Escape while calling changes nothing; Enter still reaches the call button.
  QTest::keyClick(Regnr(), Qt::Key_X);
  QTest::keyClick(Regnr(), Qt::Key_Escape);
  EXPECT_EQ(QStringLiteral("ABC123"), Regnr()->Text());
  EXPECT_TRUE(Button("RingUpp")->isEnabled());
  QTest::keyClick(Regnr(), Qt::Key_Enter);
  EXPECT_FALSE(Regnr()->isReadOnly());
  EXPECT_TRUE(Button("Rensa")->isEnabled());
  EXPECT_EQ(QStringLiteral("Ring Upp"), Button("RingUpp")->text());
  EXPECT_TRUE(Button("RingUpp")->isEnabled());
  EXPECT_FALSE(Timer1()->isActive());
  EXPECT_TRUE(Regnr()->hasFocus());
  EXPECT_EQ(QStringLiteral("ABC123"), Regnr()->selectedText());
  EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(MainWindowCallTest, TimerTicksStepTheBarAndHangUp) {
  WriteCallableIni();
  Open();
  QTest::keyClicks(Regnr(), QStringLiteral("msz904"));
  QTest::mouseClick(Button("RingUpp"), Qt::LeftButton);
  Received();
  QMetaObject::invokeMethod(Timer1(), "timeout", Qt::DirectConnection);
  QMetaObject::invokeMethod(Timer1(), "timeout", Qt::DirectConnection);
  EXPECT_EQ(2, Bar()->value());
  EXPECT_EQ(kLaggPa, Button("RingUpp")->text());
  QMetaObject::invokeMethod(Timer1(), "timeout", Qt::DirectConnection);
  EXPECT_EQ(QStringLiteral("Ring Upp"), Button("RingUpp")->text());
  EXPECT_EQ(0, Bar()->value());
  EXPECT_FALSE(Timer1()->isActive());
}

// The window's notifier hands the modem's answer to the call, which ends as Lägg På ends it.
TEST_F(MainWindowCallTest, TheModemSayingBusyEndsTheCallWithABox) {
  WriteCallableIni();
  Open();
  QTest::keyClicks(Regnr(), QStringLiteral("abc123"));
  QTest::keyClick(Regnr(), Qt::Key_Return);
  ASSERT_EQ(kLaggPa, Button("RingUpp")->text());
  Received();

  modem_.Say("ATDT0771252525,,,1,#,212223123#,1,08123456#,1,\r\r\nBUSY\r\n");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes_.shown.empty(); }, 10000));
  ASSERT_EQ(1u, boxes_.shown.size());
  EXPECT_EQ(QStringLiteral("Pelmora"), boxes_.shown[0].caption);
  EXPECT_EQ(QStringLiteral("Upptaget. (BUSY)"), boxes_.shown[0].text);
  EXPECT_EQ(MessageIcon::Information, boxes_.shown[0].icon);
  EXPECT_EQ(QStringLiteral("Ring Upp"), Button("RingUpp")->text());
  EXPECT_FALSE(Regnr()->isReadOnly());
  EXPECT_TRUE(Button("Rensa")->isEnabled());
  EXPECT_FALSE(Timer1()->isActive());
  EXPECT_TRUE(modem_.HungUp());
}

// Records the position the bar shows each time it is drawn.
class PaintedPositions : public QObject {
 public:
  explicit PaintedPositions(QProgressBar* bar) : bar_(bar) { bar->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) positions.push_back(bar_->value());
    return false;
  }
  std::vector<int> positions;

 private:
  QProgressBar* bar_;
};

TEST_F(MainWindowCallTest, TheBarIsDrawnAnewOnEveryTick) {
  WriteCallableIni();  // hangs up after 3 s
  Open();
  QTest::keyClicks(Regnr(), QStringLiteral("msz904"));
  QTest::mouseClick(Button("RingUpp"), Qt::LeftButton);
  QCoreApplication::processEvents();
  PaintedPositions painted(Bar());
  for (int tick = 1; tick <= 2; ++tick) {
    QMetaObject::invokeMethod(Timer1(), "timeout", Qt::DirectConnection);
    QCoreApplication::processEvents();
    ASSERT_FALSE(painted.positions.empty()) << tick;
    EXPECT_EQ(tick, painted.positions.back());
  }
}

// A dial that fails shows its error and leaves no call: the window is idle, as after Lägg På, and
// the next press dials again.
TEST_F(MainWindowCallTest, APortErrorGoesToTheErrorBoxAndLeavesTheWindowIdle) {
  const struct {
    const char* name;
    std::string ports;  // the [Ports] section, or empty for none
    const char* box;
  } cases[] = {
      {"a port that names no device", "",
       "File not found. COM0 leder inte till n\xE5gon enhet. V\xE4lj modemet under Arkiv -> "
       "Inst\xE4llningar."},
      {"a device that is missing", "[Ports]\r\nCOM1=/dev/pelmora-no-such-modem\r\n",
       "File not found. COM1 \xE4r /dev/pelmora-no-such-modem, som inte finns. V\xE4lj modemet "
       "under Arkiv -> Inst\xE4llningar."},
      {"a device that takes no bytes", "[Ports]\r\nCOM1=/dev/full\r\n", "I/O error 112."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<test_support::DeviceTurn> turn;
    if (c.ports.find("/dev/full") != std::string::npos) turn.emplace("/dev/full");
    boxes_.shown.clear();
    WriteIni(std::string("[Config]\r\nComPort=") + (c.ports.empty() ? "0" : "1") +
             "\r\nFaxNr=08123456\r\nAutoHangUp=1\r\n" + c.ports);
    Open();
    QTest::keyClicks(Regnr(), QStringLiteral("abc123"));
    for (int press = 1; press <= 2; ++press) {
      QTest::keyClick(Regnr(), Qt::Key_Return);
      ASSERT_EQ(static_cast<std::size_t>(press), boxes_.shown.size());
      EXPECT_EQ(QString::fromLatin1(c.box), boxes_.shown.back().text);
      EXPECT_EQ(MessageIcon::Error, boxes_.shown.back().icon);
      EXPECT_EQ(QStringLiteral("Ring Upp"), Button("RingUpp")->text());
      EXPECT_FALSE(Regnr()->isReadOnly());
      EXPECT_TRUE(Button("Rensa")->isEnabled());
      EXPECT_FALSE(Timer1()->isActive());
      EXPECT_EQ(0, Bar()->value());
      EXPECT_FALSE(session_.Line().Holder().has_value());
    }
  }
}

}  // namespace
}  // namespace pelmora::ui
