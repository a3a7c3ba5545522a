/*
 * Drives the main window with simulated keys and clicks, then checks the entry field, the code
 * converted from it, the call button and the message boxes. Most tests write the ini file first
 * and then call Open(), because the settings in it decide which boxes come up and whether a call
 * can start. Boxes land in boxes_.shown in the order they appear, and boxes_.on_show runs while
 * one is up. Leaving the field is what sets off its check, so many tests turn on where the focus
 * goes.
 */
#include "ui/main_window.h"

#include <QAccessible>
#include <QAction>
#include <QMenu>

#include "fax/fax_receiver.h"
#include "main_window_fixture.h"
#include "settings/fax_settings.h"

namespace pelmora::ui {
namespace {

using testing_support::kInvalidInput;
using testing_support::kLaggPa;
using testing_support::MainWindowTest;

// The three letter places are filled, so the click on Rensa may take the focus from the field and
// the button acts without a box.
TEST_F(MainWindowTest, RensaClearsEntryAndCode) {
  WriteCallableIni();
  Open();
  QTest::keyClicks(Regnr(), QStringLiteral("abc123"));
  QTest::mouseClick(Button("Rensa"), Qt::LeftButton);
  // Lets events queued by the click and the focus change run before the results are read.
  QCoreApplication::processEvents();
  // A cleared field still reads as six blanks, one for each place, while the code becomes an empty
  // string.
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
  // Delete blanks the C where it stands; the digits don't move left to fill the gap.
  QTest::keyClick(Regnr(), Qt::Key_Delete);
  EXPECT_EQ(QStringLiteral("AB 123"), Regnr()->Text());
  // A, B and C convert to 21, 22 and 23 and digits pass through, so 212223123 loses just its 23.
  // The blank letter place adds nothing to the code.
  EXPECT_EQ(QStringLiteral("2122123"), Code());

  QTest::keyClick(Regnr(), Qt::Key_Tab);
  QCoreApplication::processEvents();
  ASSERT_EQ(1u, boxes_.shown.size());
  EXPECT_EQ(QStringLiteral("Pelmora"), boxes_.shown[0].caption);
  EXPECT_EQ(kInvalidInput, boxes_.shown[0].text);
  EXPECT_EQ(MessageIcon::Error, boxes_.shown[0].icon);
  // A refused exit puts the focus back with the cursor on the blank place, ready for the missing
  // letter.
  EXPECT_TRUE(Regnr()->hasFocus());
  EXPECT_EQ(2, Regnr()->cursorPosition());

  QTest::keyClick(Regnr(), Qt::Key_Escape);
  EXPECT_EQ(QStringLiteral("ABC123"), Regnr()->Text());
  EXPECT_EQ(QStringLiteral("212223123"), Code());
  // The restored ABC123 is complete, so this exit succeeds and the box count stays at one.
  QTest::keyClick(Regnr(), Qt::Key_Tab);
  QCoreApplication::processEvents();
  EXPECT_EQ(1u, boxes_.shown.size());
  EXPECT_FALSE(Regnr()->hasFocus());
}

// Escape goes back to the text the field held when the focus last came to it from another control,
// however often the window has lost and regained the focus since; typing goes on at once.
class MainWindowEscape : public MainWindowTest,
                         public ::testing::WithParamInterface<const char*> {};

// The field was blank when it got the focus, so six blanks are what Escape must bring back. If
// regaining the window's focus renewed the remembered text, Escape would give AB and four blanks
// instead.
TEST_P(MainWindowEscape, GoesBackToTheTextBeforeTheEditAndTypingGoesOnAtOnce) {
  WriteCallableIni();
  Open();
  const std::string way = GetParam();
  QTest::keyClicks(Regnr(), QStringLiteral("ab"));
  if (way == "RefusedExit") {
    // The real box is a window of its own: it takes the focus and gives it back.
    boxes_.on_show = [this](const testing_support::ShownBox&) { DeactivateAndReactivate(); };
    // AB leaves the third letter place blank, so Tab is refused and the hook set above runs while
    // the box is up.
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
  // No click or focus change comes between Escape and these keys, so the cursor must already stand
  // in the first place.
  QTest::keyClicks(Regnr(), QStringLiteral("xyz1"));
  EXPECT_EQ(QStringLiteral("XYZ1  "), Regnr()->Text());
}

// The parameter becomes the end of the test's name, so the values may hold only characters that
// are allowed there.
INSTANTIATE_TEST_SUITE_P(After, MainWindowEscape,
                         ::testing::Values("RefusedExit", "WindowDeactivated"),
                         [](const auto& test) { return std::string(test.param); });

// Pressing the button moves the focus, which sets off the refusal in the middle of the click.
// Rensa must not clear the entry the user has just been told to correct.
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
  // 21 and 22 are followed by three spaces, one for each blank digit place; the blank letter place
  // adds nothing.
  EXPECT_EQ(QStringLiteral("2122   "), Code());
  // Once the refusal is over, the window's controls act again.
  QTest::keyClicks(Regnr(), QStringLiteral("c1"));
  // The field now holds ABC1. Blank digit places don't stop the exit, so Rensa clears and no
  // second box comes up.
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
  // The field lies between RingUpp and Rensa in the tab order, so it is entered forwards from the
  // one and backwards from the other.
  if (std::string(GetParam()) == "Tab") {
    Button("RingUpp")->setFocus();
    QTest::keyClick(Button("RingUpp"), Qt::Key_Tab);
  } else {
    Button("Rensa")->setFocus();
    // Qt reports Shift+Tab as a key of its own, Key_Backtab.
    QTest::keyClick(Button("Rensa"), Qt::Key_Backtab, Qt::ShiftModifier);
  }
  ASSERT_TRUE(Regnr()->hasFocus());
  EXPECT_EQ(QStringLiteral("ABC123"), Regnr()->selectedText());
  QTest::keyClicks(Regnr(), QStringLiteral("x"));
  // One key replaces six characters; without the selection the old text would remain around it.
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
  // Asks for the objects that label the code; the first of each pair is the labelling object
  // itself.
  const auto labels = code->relations(QAccessible::Label);
  ASSERT_EQ(1, labels.size());
  EXPECT_EQ(QStringLiteral("Bilens Regnr Omvandlat:"), labels[0].first->text(QAccessible::Name));
  QTest::keyClicks(Regnr(), QStringLiteral("abc123"));
  // The same interface is asked again after typing, so the name must follow the code as it
  // changes.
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
    // The end is measured before the start. In a field that scrolled, moving back to place 0 would
    // shift the text, and the two positions would lie closer together than the text is wide.
    const int end = cursor_x(6);
    const int start = cursor_x(0);
    EXPECT_GE(start, 0);
    EXPECT_LT(end, Regnr()->width());
    // This is the check that catches scrolling, as both cursor positions could still lie inside
    // the field. One pixel is allowed for rounding.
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
  // A digit in the first letter place is ignored, so the next key still fills that place.
  type(Qt::Key_1, "1");
  type(Qt::Key_Aring, "\u00e5");
  type(Qt::Key_Adiaeresis, "\u00e4");
  QTest::keyClicks(Regnr(), QStringLiteral("x"));
  // Three letters are in, so the cursor is at a digit place and this letter is dropped.
  type(Qt::Key_Odiaeresis, "\u00f6");
  QTest::keyClicks(Regnr(), QStringLiteral("+-9"));
  EXPECT_EQ(QString::fromUtf8("\u00c5\u00c4X+-9"), Regnr()->Text());
  // Å gives 01, Ä 02 and X 92; plus, minus and 9 are accepted in the digit places and pass through
  // unchanged.
  EXPECT_EQ(QStringLiteral("010292+-9"), Code());
  EXPECT_TRUE(Button("RingUpp")->isEnabled());
}

TEST_F(MainWindowTest, AClickInTheEmptyPartOfTheFieldStillLetsOneType) {
  WriteCallableIni();
  Open();
  QTest::keyClicks(Regnr(), QStringLiteral("ab"));
  // A point just inside the right edge, well past the two typed letters.
  const QPoint right_end(Regnr()->width() - 4, Regnr()->height() / 2);
  QTest::mouseClick(Regnr(), Qt::LeftButton, Qt::NoModifier, right_end);
  // The cursor goes to the first blank place and not to the end, where there would be no place
  // left to type in.
  EXPECT_EQ(2, Regnr()->cursorPosition());
  QTest::keyClicks(Regnr(), QStringLiteral("c1"));
  // Alt with a letter is for the menu, not the field.
  QTest::keyClick(Regnr(), Qt::Key_H, Qt::AltModifier);
  EXPECT_EQ(QStringLiteral("ABC1  "), Regnr()->Text());
}

TEST_F(MainWindowTest, EmptyFaxNumberRefusesTheCall) {
  WriteIni("[Config]\r\nFaxNr=\r\n");
  Open();
  // Drops whatever came up while opening, so that shown[0] below is the answer to the call.
  boxes_.shown.clear();
  QTest::keyClicks(Regnr(), QStringLiteral("abc123"));
  QTest::keyClick(Regnr(), Qt::Key_Return);
  ASSERT_EQ(1u, boxes_.shown.size());
  EXPECT_EQ(QStringLiteral("Error"), boxes_.shown[0].caption);
  EXPECT_EQ(QString::fromUtf8("Du m\u00e5ste skriva in ett Faxnummer!"), boxes_.shown[0].text);
  // The button's unchanged text and the editable field show that no call was begun.
  EXPECT_EQ(QStringLiteral("Ring Upp"), Button("RingUpp")->text());
  EXPECT_FALSE(Regnr()->isReadOnly());
}

TEST_F(MainWindowTest, NoSettingsFileShowsTheNoticeBeforeTheWindow) {
  // Starts as true so that the check below fails if the hook does not run.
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
  // The hang-up time is present but empty, which cannot be read as a number; the port and fax
  // number are valid.
  WriteIni("[Config]\r\nComPort=3\r\nFaxNr=1\r\nAutoHangUpSek=\r\n");
  Open();
  ASSERT_EQ(1u, boxes_.shown.size());
  EXPECT_EQ(QStringLiteral("Pelmora"), boxes_.shown[0].caption);
  EXPECT_EQ(QStringLiteral("'' is not a valid integer value."), boxes_.shown[0].text);
  EXPECT_EQ(MessageIcon::Error, boxes_.shown[0].icon);
  EXPECT_TRUE(window_->isVisible());
  // The unreadable time becomes 0, and the port is still taken from the same file: ComPort=3 gives
  // COM3:.
  EXPECT_EQ(0, session_.Settings().AutoHangUpSeconds);
  EXPECT_EQ("COM3:", session_.Settings().PortName);
}

// The answer's choice is kept from the menu without opening the fax window: ticking it holds no
// line and starts no reception, so a call can be made at once.
TEST_F(MainWindowTest, TheAnswersChoiceIsKeptFromTheMenuWithoutHoldingTheLine) {
  WriteCallableIni("[Fax]\r\nReceiveAfterCall=0\r\n");
  Open();
  auto* choice = window_->findChild<QAction*>("Svaretkommertilldethrmodemet1");
  ASSERT_NE(nullptr, choice);
  // Emits the menu's signal without opening a popup, so whatever is connected to it brings the
  // action up to date.
  QMetaObject::invokeMethod(window_->findChild<QMenu*>("Arkiv1"), "aboutToShow");
  ASSERT_TRUE(choice->isVisible());
  EXPECT_FALSE(choice->isChecked());

  choice->trigger();
  // Reads the ini file again, which shows that the tick was saved at once and not just kept in the
  // action.
  EXPECT_TRUE(ReadFaxAnswerSettings(ini_).ReceiveAfterCall);
  EXPECT_FALSE(session_.Receiving());
  EXPECT_FALSE(session_.Line().Holder().has_value());
  QTest::keyClicks(Regnr(), QStringLiteral("abc123"));
  QTest::keyClick(Regnr(), Qt::Key_Return);
  // The changed button text shows that Return started the call, so ticking the choice did not keep
  // the line busy.
  EXPECT_EQ(kLaggPa, Button("RingUpp")->text());
  EXPECT_TRUE(boxes_.shown.empty());

  // What the file says when the menu opens is what it shows.
  WriteCallableIni("[Fax]\r\nReceiveAfterCall=0\r\n");
  // trigger() left the action ticked, so it can only come out unticked here if the rewritten file
  // is read again.
  QMetaObject::invokeMethod(window_->findChild<QMenu*>("Arkiv1"), "aboutToShow");
  EXPECT_FALSE(choice->isChecked());
}

}  // namespace
}  // namespace pelmora::ui
