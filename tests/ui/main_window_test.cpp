#include "ui/main_window.h"

#include <QAccessible>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "modem_pty.h"
#include "ui/mask_edit.h"
#include "ui_test_support.h"

namespace pelmora::ui {
namespace {

using testing_support::WindowTest;

const QString kLaggPa = QString::fromUtf8("L\u00e4gg P\u00e5");
const QString kInvalidInput =
    QStringLiteral("Invalid input value.  Use escape key to abandon changes.");

class MainWindowTest : public WindowTest {
 protected:
  void TearDown() override {
    window_.reset();
    WindowTest::TearDown();
  }

  // A pseudo-terminal as the modem on COM1, and a fax number so that calls can be made.
  void WriteCallableIni(const std::string& extra = "") {
    modem_.CloseSlave();
    WriteIni("[Config]\r\nFaxNr=08123456\r\nAutoHangUp=1\r\nAutoHangUpSek=3\r\n" + extra +
             "[Ports]\r\nCOM1=" + modem_.SlavePath() + "\r\n");
  }

  void Open() {
    window_ = std::make_unique<TfrmMain>(session_);
    window_->show();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    Regnr()->setFocus();
    QCoreApplication::processEvents();
  }

  MaskEdit* Regnr() { return window_->findChild<MaskEdit*>("Regnr"); }
  QPushButton* Button(const char* name) { return window_->findChild<QPushButton*>(name); }
  QString Code() { return window_->findChild<QLabel*>("RegNrOmv")->text(); }
  QTimer* Timer1() { return window_->findChild<QTimer*>("Timer1"); }
  QProgressBar* Bar() { return window_->findChild<QProgressBar*>("ProgressBar1"); }

  // Another window comes to the front and goes again, as a modal box or the About box does.
  void DeactivateAndReactivate() {
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    other.hide();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }

  // What the modem has received so far, without waiting for more.
  std::string Received() { return modem_.Received(); }

  test_support::ModemPty modem_;
  std::unique_ptr<TfrmMain> window_;
};

TEST_F(MainWindowTest, TypingConvertsAndEnterCallsAndHangsUp) {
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

TEST_F(MainWindowTest, TimerTicksStepTheBarAndHangUp) {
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
TEST_F(MainWindowTest, TheModemSayingBusyEndsTheCallWithABox) {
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

TEST_F(MainWindowTest, TheBarIsDrawnAnewOnEveryTick) {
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

TEST_F(MainWindowTest, RensaClearsEntryAndCode) {
  WriteCallableIni();
  Open();
  QTest::keyClicks(Regnr(), QStringLiteral("abc123"));
  QTest::mouseClick(Button("Rensa"), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(QStringLiteral("      "), Regnr()->Text());
  EXPECT_EQ(QString(), Code());
  EXPECT_FALSE(Button("RingUpp")->isEnabled());
  EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(MainWindowTest, LeavingWithABlankLetterPlaceIsRefusedAndEscapeRestores) {
  WriteCallableIni();
  Open();
  QTest::keyClicks(Regnr(), QStringLiteral("abc123"));
  // Leave and come back, so that ABC123 is what Escape goes back to.
  QTest::keyClick(Regnr(), Qt::Key_Tab);
  Regnr()->setFocus();
  QCoreApplication::processEvents();
  Regnr()->setCursorPosition(2);
  QTest::keyClick(Regnr(), Qt::Key_Delete);
  EXPECT_EQ(QStringLiteral("AB 123"), Regnr()->Text());
  EXPECT_EQ(QStringLiteral("2122123"), Code());

  QTest::keyClick(Regnr(), Qt::Key_Tab);
  QCoreApplication::processEvents();
  ASSERT_EQ(1u, boxes_.shown.size());
  EXPECT_EQ(QStringLiteral("Pelmora"), boxes_.shown[0].caption);
  EXPECT_EQ(kInvalidInput, boxes_.shown[0].text);
  EXPECT_EQ(MessageIcon::Error, boxes_.shown[0].icon);
  EXPECT_TRUE(Regnr()->hasFocus());
  EXPECT_EQ(2, Regnr()->cursorPosition());

  QTest::keyClick(Regnr(), Qt::Key_Escape);
  EXPECT_EQ(QStringLiteral("ABC123"), Regnr()->Text());
  EXPECT_EQ(QStringLiteral("212223123"), Code());
  QTest::keyClick(Regnr(), Qt::Key_Tab);
  QCoreApplication::processEvents();
  EXPECT_EQ(1u, boxes_.shown.size());
  EXPECT_FALSE(Regnr()->hasFocus());
}

// Escape goes back to the text the field held when the focus last came to it from another control,
// however often the window has lost and regained the focus since; typing goes on at once.
class MainWindowEscape : public MainWindowTest,
                         public ::testing::WithParamInterface<const char*> {};

TEST_P(MainWindowEscape, GoesBackToTheTextBeforeTheEditAndTypingGoesOnAtOnce) {
  WriteCallableIni();
  Open();
  const std::string way = GetParam();
  QTest::keyClicks(Regnr(), QStringLiteral("ab"));
  if (way == "RefusedExit") {
    // The real box is a window of its own: it takes the focus and gives it back.
    boxes_.on_show = [this](const testing_support::ShownBox&) { DeactivateAndReactivate(); };
    QTest::keyClick(Regnr(), Qt::Key_Tab);
    QCoreApplication::processEvents();
    ASSERT_EQ(1u, boxes_.shown.size());
    EXPECT_EQ(kInvalidInput, boxes_.shown[0].text);
  } else {
    DeactivateAndReactivate();
  }
  ASSERT_TRUE(Regnr()->hasFocus());

  QTest::keyClick(Regnr(), Qt::Key_Escape);
  EXPECT_EQ(QStringLiteral("      "), Regnr()->Text());
  QTest::keyClicks(Regnr(), QStringLiteral("xyz1"));
  EXPECT_EQ(QStringLiteral("XYZ1  "), Regnr()->Text());
}

INSTANTIATE_TEST_SUITE_P(After, MainWindowEscape,
                         ::testing::Values("RefusedExit", "WindowDeactivated"),
                         [](const auto& test) { return std::string(test.param); });

TEST_F(MainWindowTest, AClickOnRensaDuringARefusedExitDoesNotAct) {
  WriteCallableIni();
  Open();
  QTest::keyClicks(Regnr(), QStringLiteral("ab"));
  QTest::mouseClick(Button("Rensa"), Qt::LeftButton);
  QCoreApplication::processEvents();
  ASSERT_EQ(1u, boxes_.shown.size());
  EXPECT_EQ(kInvalidInput, boxes_.shown[0].text);
  EXPECT_TRUE(Regnr()->hasFocus());
  EXPECT_EQ(QStringLiteral("AB    "), Regnr()->Text());
  EXPECT_EQ(QStringLiteral("2122   "), Code());
  // Once the refusal is over, the window's controls act again.
  QTest::keyClicks(Regnr(), QStringLiteral("c1"));
  QTest::mouseClick(Button("Rensa"), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(QStringLiteral("      "), Regnr()->Text());
  EXPECT_EQ(1u, boxes_.shown.size());
}

// Entering the field by keyboard selects its text, so typing replaces it.
class MainWindowKeyboardEntry : public MainWindowTest,
                                public ::testing::WithParamInterface<const char*> {};

TEST_P(MainWindowKeyboardEntry, SelectsTheWholeText) {
  WriteCallableIni();
  Open();
  QTest::keyClicks(Regnr(), QStringLiteral("abc123"));
  if (std::string(GetParam()) == "Tab") {
    Button("RingUpp")->setFocus();
    QTest::keyClick(Button("RingUpp"), Qt::Key_Tab);
  } else {
    Button("Rensa")->setFocus();
    QTest::keyClick(Button("Rensa"), Qt::Key_Backtab, Qt::ShiftModifier);
  }
  ASSERT_TRUE(Regnr()->hasFocus());
  EXPECT_EQ(QStringLiteral("ABC123"), Regnr()->selectedText());
  QTest::keyClicks(Regnr(), QStringLiteral("x"));
  EXPECT_EQ(QStringLiteral("X     "), Regnr()->Text());
}

INSTANTIATE_TEST_SUITE_P(By, MainWindowKeyboardEntry, ::testing::Values("Tab", "ShiftTab"),
                         [](const auto& test) { return std::string(test.param); });

TEST_F(MainWindowTest, AScreenReaderGetsTheFieldsNameAndTheCodeAsAStatus) {
  WriteCallableIni();
  Open();
  QAccessibleInterface* field = QAccessible::queryAccessibleInterface(Regnr());
  EXPECT_EQ(QStringLiteral("Mata in Bilens Regnr"), field->text(QAccessible::Name));

  QLabel* code_label = window_->findChild<QLabel*>("RegNrOmv");
  QAccessibleInterface* code = QAccessible::queryAccessibleInterface(code_label);
  EXPECT_EQ(QAccessible::StatusBar, code->role());
  const auto labels = code->relations(QAccessible::Label);
  ASSERT_EQ(1, labels.size());
  EXPECT_EQ(QStringLiteral("Bilens Regnr Omvandlat:"), labels[0].first->text(QAccessible::Name));
  QTest::keyClicks(Regnr(), QStringLiteral("abc123"));
  EXPECT_EQ(QStringLiteral("212223123"), code->text(QAccessible::Name));
}

// Both ends of the widest numbers are in view at once: the field never scrolls.
TEST_F(MainWindowTest, TheWidestNumbersFitTheField) {
  WriteCallableIni();
  Open();
  for (const QString& number :
       {QStringLiteral("WWW888"), QString::fromUtf8("\u00c5\u00c4\u00d6888")}) {
    SCOPED_TRACE(number.toStdString());
    Regnr()->SetText(number);
    const auto cursor_x = [this](int place) {
      Regnr()->setCursorPosition(place);
      Regnr()->repaint();  // the field works out its scrolling as it draws
      return Regnr()->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    };
    const int end = cursor_x(6);
    const int start = cursor_x(0);
    EXPECT_GE(start, 0);
    EXPECT_LT(end, Regnr()->width());
    EXPECT_GE(end - start, QFontMetrics(Regnr()->font()).horizontalAdvance(number) - 1);
  }
}

TEST_F(MainWindowTest, LettersOnlyInLetterPlacesAndSwedishLettersConvert) {
  WriteCallableIni();
  Open();
  // QTest types ASCII only; the Swedish letters come as the keyboard sends them.
  const auto type = [this](Qt::Key key, const char* utf8) {
    QTest::sendKeyEvent(QTest::Click, Regnr(), key, QString::fromUtf8(utf8), Qt::NoModifier);
  };
  type(Qt::Key_1, "1");
  type(Qt::Key_Aring, "\u00e5");
  type(Qt::Key_Adiaeresis, "\u00e4");
  QTest::keyClicks(Regnr(), QStringLiteral("x"));
  type(Qt::Key_Odiaeresis, "\u00f6");
  QTest::keyClicks(Regnr(), QStringLiteral("+-9"));
  EXPECT_EQ(QString::fromUtf8("\u00c5\u00c4X+-9"), Regnr()->Text());
  EXPECT_EQ(QStringLiteral("010292+-9"), Code());
  EXPECT_TRUE(Button("RingUpp")->isEnabled());
}

TEST_F(MainWindowTest, AClickInTheEmptyPartOfTheFieldStillLetsOneType) {
  WriteCallableIni();
  Open();
  QTest::keyClicks(Regnr(), QStringLiteral("ab"));
  const QPoint right_end(Regnr()->width() - 4, Regnr()->height() / 2);
  QTest::mouseClick(Regnr(), Qt::LeftButton, Qt::NoModifier, right_end);
  EXPECT_EQ(2, Regnr()->cursorPosition());
  QTest::keyClicks(Regnr(), QStringLiteral("c1"));
  // Alt with a letter is for the menu, not the field.
  QTest::keyClick(Regnr(), Qt::Key_H, Qt::AltModifier);
  EXPECT_EQ(QStringLiteral("ABC1  "), Regnr()->Text());
}

TEST_F(MainWindowTest, EmptyFaxNumberRefusesTheCall) {
  WriteIni("[Config]\r\nFaxNr=\r\n");
  Open();
  boxes_.shown.clear();
  QTest::keyClicks(Regnr(), QStringLiteral("abc123"));
  QTest::keyClick(Regnr(), Qt::Key_Return);
  ASSERT_EQ(1u, boxes_.shown.size());
  EXPECT_EQ(QStringLiteral("Error"), boxes_.shown[0].caption);
  EXPECT_EQ(QString::fromUtf8("Du m\u00e5ste skriva in ett Faxnummer!"), boxes_.shown[0].text);
  EXPECT_EQ(QStringLiteral("Ring Upp"), Button("RingUpp")->text());
  EXPECT_FALSE(Regnr()->isReadOnly());
}

// A dial that fails shows its error and leaves no call: the window is idle, as after Lägg På, and
// the next press dials again.
TEST_F(MainWindowTest, APortErrorGoesToTheErrorBoxAndLeavesTheWindowIdle) {
  const struct {
    const char* name;
    std::string ports;  // the [Ports] section, or empty for none
    const char* box;
  } cases[] = {
      {"a port that names no device", "", "File not found."},
      {"a device that is missing", "[Ports]\r\nCOM1=/dev/pelmora-no-such-modem\r\n",
       "File not found."},
      {"a device that takes no bytes", "[Ports]\r\nCOM1=/dev/full\r\n", "I/O error 112."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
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

TEST_F(MainWindowTest, NoSettingsFileShowsTheNoticeBeforeTheWindow) {
  bool visible_during_box = true;
  boxes_.on_show = [&](const testing_support::ShownBox&) {
    visible_during_box = window_->isVisible();
  };
  Open();
  ASSERT_EQ(1u, boxes_.shown.size());
  EXPECT_EQ(QStringLiteral("Information"), boxes_.shown[0].caption);
  EXPECT_EQ(
      QString::fromUtf8("Du har inte fyllt i n\u00e5got under Arkiv -> Inst\u00e4llningar.\r\n"
                        "Du m\u00e5ste fylla i giltiga v\u00e4rden innan du kan ringa upp"),
      boxes_.shown[0].text);
  EXPECT_EQ(MessageIcon::Information, boxes_.shown[0].icon);
  EXPECT_EQ(MessageButtons::Ok, boxes_.shown[0].buttons);
  EXPECT_FALSE(visible_during_box);
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(QStringLiteral("Pelmora v1.2"), window_->windowTitle());
}

TEST_F(MainWindowTest, ABadHangUpTimeIsShownOnceAndTheWindowStillComesUp) {
  WriteIni("[Config]\r\nComPort=3\r\nFaxNr=1\r\nAutoHangUpSek=\r\n");
  Open();
  ASSERT_EQ(1u, boxes_.shown.size());
  EXPECT_EQ(QStringLiteral("Pelmora"), boxes_.shown[0].caption);
  EXPECT_EQ(QStringLiteral("'' is not a valid integer value."), boxes_.shown[0].text);
  EXPECT_EQ(MessageIcon::Error, boxes_.shown[0].icon);
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(0, session_.Settings().AutoHangUpSeconds);
  EXPECT_EQ("COM3:", session_.Settings().PortName);
}

}  // namespace
}  // namespace pelmora::ui
