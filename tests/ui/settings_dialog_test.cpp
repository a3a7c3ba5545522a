#include "ui/settings_dialog.h"

#ifndef _WIN32
#include <sys/resource.h>

#include "modem_pty.h"
#endif

#include <QAbstractItemView>
#include <QAccessible>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <climits>
#include <csignal>
#include <filesystem>

#include <gmock/gmock.h>

#include "ini_differences.h"
#include "settings/port_map.h"
#include "ui/main_window.h"
#include "ui/mask_edit.h"
#include "ui_test_support.h"

namespace pelmora::ui {
namespace {

using testing_support::WindowTest;

const std::string kResetFile =
    "[Config]\r\nComPort=1\r\nWaitTime=1\r\nFaxNr=\r\nNrTBilReg=0771252525\r\nAutoHangUp=0\r\n"
    "AutoHangUpSek=30\r\n";

class SettingsDialogTest : public WindowTest {
 protected:
  // As the program does it: the main window on the session's settings file, then the dialog,
  // shown modally.
  void Open(Session& session) {
    main_ = std::make_unique<TfrmMain>(session);
    dialog_ = std::make_unique<TfrmSettings>(*main_, session);
    Show();
  }
  void Open() { Open(session_); }

  void Show() {
    dialog_->open();
    ASSERT_TRUE(dialog_->isVisible());
  }

  template <typename Widget>
  Widget* Child(const char* name) {
    Widget* widget = dialog_->findChild<Widget*>(QString::fromLatin1(name));
    EXPECT_NE(nullptr, widget) << name;
    return widget;
  }
  QButtonGroup* Ports() { return Child<QButtonGroup>("ComSelectItems"); }
  QSlider* WaitTime() { return Child<QSlider>("tbarWaitTime"); }
  QLineEdit* FaxNr() { return Child<QLineEdit>("FaxNr"); }
  QLineEdit* NrTBilreg() { return Child<QLineEdit>("NrTBilreg"); }
  QCheckBox* AutoHangUp() { return Child<QCheckBox>("chkAutoHangUp"); }
  MaskEdit* Seconds() { return Child<MaskEdit>("edAutoHangUpSek"); }
  void Click(const char* button) {
    QTest::mouseClick(Child<QAbstractButton>(button), Qt::LeftButton);
  }

  // Types into a field as the user does: focus, select what is there, type over it.
  void TypeInto(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
  }

  void ExpectOneErrorBox(const QString& text) {
    ASSERT_EQ(1u, boxes_.shown.size());
    EXPECT_EQ(QStringLiteral("Pelmora"), boxes_.shown[0].caption);
    EXPECT_EQ(text, boxes_.shown[0].text);
    EXPECT_EQ(MessageIcon::Error, boxes_.shown[0].icon);
    EXPECT_EQ(MessageButtons::Ok, boxes_.shown[0].buttons);
  }

  std::unique_ptr<Session> own_session_;  // for a settings file other than ini_'s first value
  std::unique_ptr<TfrmMain> main_;
  std::unique_ptr<TfrmSettings> dialog_;  // after main_: a child of it, so it goes first
};

TEST(SettingsDialogRules, PortItemsPausesAndTrimming) {
  const struct {
    std::int32_t com_port;
    int item;
  } ports[] = {{1, 0}, {4, 3}, {5, 3}, {9, 3}, {INT_MAX, 3}, {0, -1}, {-1, -1}, {INT_MIN, -1}};
  for (const auto& p : ports) {
    EXPECT_EQ(p.item, PortItemFor(p.com_port, 4)) << p.com_port;
    if (p.com_port >= 1 && p.com_port <= 4) {
      EXPECT_EQ(p.com_port, ComPortFor(p.item));
    }
  }
  EXPECT_EQ(0, ComPortFor(-1));

  const struct {
    std::int32_t stored;
    int position;
  } pauses[] = {{1, 1}, {2, 2}, {3, 3}, {5, 3}, {INT_MAX, 3}, {0, 1}, {INT_MIN, 1}};
  for (const auto& p : pauses) EXPECT_EQ(p.position, WaitTimePosition(p.stored, 1, 3)) << p.stored;

  EXPECT_EQ("08-12 34", TrimBlanks("  08-12 34 \t "));
  EXPECT_EQ("", TrimBlanks("   "));
  EXPECT_EQ(
      "\xC5"
      "1",
      TrimBlanks("\xC5"
                 "1 "));  // bytes above 0x7F are no blanks
}

struct HeldValueCase {
  const char* name;
  const char* file_lines;
  int shown_item;  // -1: no port selected
  int shown_position;
  const char* written_lines;
};

class SettingsDialogHeldValues : public SettingsDialogTest,
                                 public ::testing::WithParamInterface<HeldValueCase> {};

TEST_P(SettingsDialogHeldValues, ShowsTheValueWithinTheControlsAndOKWritesWhatIsShown) {
  WriteIni(std::string("[Config]\r\n") + GetParam().file_lines + "FaxNr=081234\r\n");
  Open();
  EXPECT_EQ(GetParam().shown_item, Ports()->checkedId());
  EXPECT_EQ(GetParam().shown_position, WaitTime()->value());

  Click("OK");
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_TRUE(boxes_.shown.empty());
  EXPECT_EQ(std::string("[Config]\r\n") + GetParam().written_lines +
                "FaxNr=081234\r\nNrTBilReg=0771252525\r\nAutoHangUp=0\r\nAutoHangUpSek=30\r\n",
            ReadIni());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsDialogHeldValues,
    ::testing::Values(HeldValueCase{"PortBeyondTheLast", "ComPort=9\r\nWaitTime=2\r\n", 3, 2,
                                    "ComPort=4\r\nWaitTime=2\r\n"},
                      HeldValueCase{"PortZero", "ComPort=0\r\nWaitTime=2\r\n", -1, 2,
                                    "ComPort=0\r\nWaitTime=2\r\n"},
                      HeldValueCase{"PortNegative", "ComPort=-2\r\nWaitTime=1\r\n", -1, 1,
                                    "ComPort=0\r\nWaitTime=1\r\n"},
                      HeldValueCase{"PortInHex", "ComPort=0x3\r\nWaitTime=3\r\n", 2, 3,
                                    "ComPort=3\r\nWaitTime=3\r\n"},
                      HeldValueCase{"PauseAboveTheRange", "ComPort=2\r\nWaitTime=5\r\n", 1, 3,
                                    "ComPort=2\r\nWaitTime=3\r\n"},
                      HeldValueCase{"PauseBelowTheRange", "ComPort=2\r\nWaitTime=0\r\n", 1, 1,
                                    "ComPort=2\r\nWaitTime=1\r\n"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(SettingsDialogTest, OKWritesEveryKeyInOrderAndTheMainWindowTakesThemUp) {
  Open();  // no file: the defaults are shown
  EXPECT_EQ(0, Ports()->checkedId());
  EXPECT_EQ(QString(), FaxNr()->text());
  EXPECT_EQ(QStringLiteral("0771252525"), NrTBilreg()->text());
  EXPECT_FALSE(AutoHangUp()->isChecked());
  EXPECT_EQ(QStringLiteral("30"), Seconds()->Text());

  Click("ComSelect3");
  WaitTime()->setFocus();
  QTest::keyClick(WaitTime(), Qt::Key_Right);
  TypeInto(FaxNr(), QStringLiteral("  08-123 45 "));
  TypeInto(NrTBilreg(), QString::fromUtf8(" 0771 \u00c5 "));
  Click("chkAutoHangUp");
  TypeInto(Seconds(), QStringLiteral("45"));

  // No button is the default: Enter in a field neither writes nor closes.
  QTest::keyClick(FaxNr(), Qt::Key_Return);
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_EQ("", ReadIni());

  Click("OK");
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_TRUE(boxes_.shown.empty());
  EXPECT_EQ(
      "[Config]\r\nComPort=3\r\nWaitTime=2\r\nFaxNr=08-123 45\r\nNrTBilReg=0771 \xC5\r\n"
      "AutoHangUp=1\r\nAutoHangUpSek=45\r\n",
      ReadIni());
  const CallSettings& loaded = session_.Settings();
  EXPECT_EQ("COM3:", loaded.PortName);
  EXPECT_EQ(2, loaded.PauseUnits);
  EXPECT_EQ("08-123 45", loaded.FaxNumber);
  EXPECT_TRUE(loaded.AutoHangUpOn);
  EXPECT_EQ(45, loaded.AutoHangUpSeconds);
}

TEST_F(SettingsDialogTest, NumbersTakeOneLineOfWindows1252Text) {
  Open();
  for (QLineEdit* field : {FaxNr(), NrTBilreg()}) {
    SCOPED_TRACE(field->objectName().toStdString());
    field->setText(QStringLiteral("08"));
    // As a paste arrives: a line break would split the settings file's line in two.
    field->insert(QStringLiteral("1\r\n[Ports]\r\nCOM1=/tmp/x"));
    field->insert(QString::fromUtf8("\u4e2d"));
    EXPECT_EQ(QStringLiteral("08"), field->text());
    field->insert(QString::fromUtf8("-9 \u00e9\u20ac"));
    EXPECT_EQ(QString::fromUtf8("08-9 \u00e9\u20ac"), field->text());
  }
  Click("OK");
  EXPECT_THAT(ReadIni(),
              ::testing::HasSubstr("FaxNr=08-9 \xE9\x80\r\nNrTBilReg=08-9 \xE9\x80\r\n"));
}

TEST_F(SettingsDialogTest, EmptiedSecondsAreWrittenAsBlanksAndTheDialogStaysOpenUntilANumber) {
  Open();
  Seconds()->setFocus();
  QTest::keyClick(Seconds(), Qt::Key_End);
  QTest::keyClick(Seconds(), Qt::Key_Backspace);
  QTest::keyClick(Seconds(), Qt::Key_Backspace);
  ASSERT_EQ(QStringLiteral("  "), Seconds()->Text());

  Click("OK");
  EXPECT_THAT(ReadIni(), ::testing::EndsWith(test_support::ExpectedIniAnswer(
                             "emptied seconds written as blanks", "AutoHangUpSek=  \r\n")));
  ASSERT_EQ(1u, boxes_.shown.size());
  // The blanks are stored, but a value is read without the blanks around it.
  EXPECT_EQ(QStringLiteral("'' is not a valid integer value."), boxes_.shown[0].text);
  EXPECT_EQ(MessageIcon::Error, boxes_.shown[0].icon);
  EXPECT_TRUE(dialog_->isVisible());

  TypeInto(Seconds(), QStringLiteral("12"));
  Click("OK");
  EXPECT_EQ(1u, boxes_.shown.size());
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(12, session_.Settings().AutoHangUpSeconds);
}

TEST_F(SettingsDialogTest, AScreenReaderNamesEachFieldByItsLabel) {
  Open();
  const struct {
    QWidget* field;
    QString name;
  } fields[] = {
      {FaxNr(), QStringLiteral("Ditt Faxnummer(Inkl Riktnr)")},
      {NrTBilreg(), QStringLiteral("Nummer till Bilregistret")},
      {Seconds(), QStringLiteral("Efter")},
      // Its box's caption and the label under it make one phrase.
      {dialog_->findChild<QWidget*>(QStringLiteral("tbarWaitTime")),
       QStringLiteral("Tid mellan s\u00e4nd av kommando")},
  };
  for (const auto& f : fields) {
    EXPECT_EQ(f.name, QAccessible::queryAccessibleInterface(f.field)->text(QAccessible::Name));
  }
  // The unit after the seconds labels them too.
  const auto labels =
      QAccessible::queryAccessibleInterface(Seconds())->relations(QAccessible::Label);
  ASSERT_EQ(2, labels.size());
  EXPECT_EQ(QStringLiteral("sek"), labels[1].first->text(QAccessible::Name));
}

// No label's text runs into the field beside or below it.
TEST_F(SettingsDialogTest, LabelsKeepClearOfTheirFields) {
  Open();
  const auto* efter = Child<QLabel>("Label3");
  const qreal text_end =
      efter->x() + efter->margin() + QFontMetricsF(efter->font()).horizontalAdvance(efter->text());
  EXPECT_LE(text_end, Seconds()->x() - 1);

  // A label drawn under the field below it loses what of its text reaches into the field.
  const auto drawn_over = [](QWidget* upper, QWidget* lower) {
    const QObjectList& stack = upper->parentWidget()->children();
    return stack.indexOf(upper) > stack.indexOf(lower);
  };
  for (const auto& [label_name, field] : {std::pair{"Label1", FaxNr()}, {"Label2", NrTBilreg()}}) {
    auto* label = Child<QLabel>(label_name);
    const QFontMetricsF metrics(label->font());
    const QRect room = label->contentsRect();
    const qreal text_bottom = label->y() + room.y() + (room.height() + metrics.height()) / 2;
    EXPECT_TRUE(text_bottom <= field->y() || drawn_over(label, field)) << label_name;
  }
}

TEST_F(SettingsDialogTest, TabIntoTheSecondsSelectsThemSoTypingReplacesThem) {
  Open();
  dialog_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
  ASSERT_EQ(QStringLiteral("30"), Seconds()->Text());
  AutoHangUp()->setFocus();
  QTest::keyClick(AutoHangUp(), Qt::Key_Tab);
  ASSERT_TRUE(Seconds()->hasFocus());
  QTest::keyClicks(Seconds(), QStringLiteral("5"));
  EXPECT_EQ(QStringLiteral("5 "), Seconds()->Text());
}

// Each way of closing without OK writes nothing, yet has the main window reload the file; while
// the file holds no number of seconds, the reload fails and the dialog stays open.
class SettingsDialogClosing : public SettingsDialogTest,
                              public ::testing::WithParamInterface<const char*> {
 protected:
  void CloseTheDialog() {
    const std::string way = GetParam();
    if (way == "AvbrytClicked") {
      Click("Avbryt");
    } else if (way == "EnterOnAvbryt") {
      Child<QPushButton>("Avbryt")->setFocus();
      QTest::keyClick(Child<QPushButton>("Avbryt"), Qt::Key_Return);
    } else if (way == "Escape") {
      QTest::keyClick(FaxNr(), Qt::Key_Escape);
    } else {
      dialog_->close();  // the close box
    }
  }
};

TEST_P(SettingsDialogClosing, WritesNothingAndReloads) {
  WriteIni("[Config]\r\nComPort=2\r\nFaxNr=111\r\n");
  Open();
  Click("ComSelect4");
  TypeInto(FaxNr(), QStringLiteral("999"));
  Click("chkAutoHangUp");

  const std::string bad = "[Config]\r\nComPort=3\r\nFaxNr=222\r\nAutoHangUpSek=x\r\n";
  WriteIni(bad);
  CloseTheDialog();
  ExpectOneErrorBox(QStringLiteral("'x' is not a valid integer value."));
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_EQ(bad, ReadIni());
  EXPECT_EQ("COM3:", session_.Settings().PortName);  // read before the bad value, so taken up

  const std::string good = "[Config]\r\nComPort=3\r\nFaxNr=333\r\nAutoHangUpSek=7\r\n";
  WriteIni(good);
  CloseTheDialog();
  EXPECT_EQ(1u, boxes_.shown.size());
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(good, ReadIni());
  EXPECT_EQ("333", session_.Settings().FaxNumber);
  EXPECT_EQ(7, session_.Settings().AutoHangUpSeconds);
}

INSTANTIATE_TEST_SUITE_P(Ways, SettingsDialogClosing,
                         ::testing::Values("AvbrytClicked", "EnterOnAvbryt", "Escape", "CloseBox"),
                         [](const auto& test) { return std::string(test.param); });

TEST_F(SettingsDialogTest, EveryShowingRereadsTheFileAndGoesToTheMainWindow) {
  WriteIni("[Config]\r\nComPort=2\r\nFaxNr=111\r\n");
  Open();
  EXPECT_EQ(main_->pos(), dialog_->pos());
  EXPECT_EQ(1, Ports()->checkedId());
  Click("ComSelect3");
  TypeInto(FaxNr(), QStringLiteral("999"));
  Click("Avbryt");

  WriteIni("[Config]\r\nComPort=4\r\nFaxNr=222\r\nAutoHangUp=1\r\nAutoHangUpSek=5 \r\n");
  main_->move(150, 90);
  Show();
  EXPECT_EQ(QPoint(150, 90), dialog_->pos());
  EXPECT_EQ(3, Ports()->checkedId());
  EXPECT_EQ(QStringLiteral("222"), FaxNr()->text());
  EXPECT_TRUE(AutoHangUp()->isChecked());
  EXPECT_EQ(QStringLiteral("5 "), Seconds()->Text());
}

class SettingsDialogReset : public SettingsDialogTest,
                            public ::testing::WithParamInterface<MessageAnswer> {};

TEST_P(SettingsDialogReset, AsksAndOnOKWritesAndShowsTheResetValuesStayingOpen) {
  Open();  // no file
  Click("ComSelect2");
  TypeInto(FaxNr(), QStringLiteral("08123"));
  Click("chkAutoHangUp");
  TypeInto(Seconds(), QStringLiteral("9"));

  boxes_.answer = GetParam();
  Click("Aterstall");
  ASSERT_EQ(1u, boxes_.shown.size());
  EXPECT_EQ(QStringLiteral("Confirm"), boxes_.shown[0].caption);
  EXPECT_EQ(QString::fromUtf8("\u00c4r du S\u00e4ker?"), boxes_.shown[0].text);
  EXPECT_EQ(MessageIcon::Question, boxes_.shown[0].icon);
  EXPECT_EQ(MessageButtons::OkCancel, boxes_.shown[0].buttons);
  EXPECT_TRUE(dialog_->isVisible());

  if (GetParam() == MessageAnswer::Ok) {
    EXPECT_EQ(kResetFile, ReadIni());
    EXPECT_EQ(0, Ports()->checkedId());
    EXPECT_EQ(QString(), FaxNr()->text());
    EXPECT_FALSE(AutoHangUp()->isChecked());
    EXPECT_EQ(QStringLiteral("30"), Seconds()->Text());
    // Leaving now by Avbryt keeps what the reset wrote.
    Click("Avbryt");
    EXPECT_EQ(kResetFile, ReadIni());
  } else {
    EXPECT_FALSE(std::filesystem::exists(ini_));
    EXPECT_EQ(1, Ports()->checkedId());
    EXPECT_EQ(QStringLiteral("08123"), FaxNr()->text());
    EXPECT_TRUE(AutoHangUp()->isChecked());
    EXPECT_EQ(QStringLiteral("9 "), Seconds()->Text());
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, SettingsDialogReset,
                         ::testing::Values(MessageAnswer::Ok, MessageAnswer::Cancel),
                         [](const auto& test) {
                           return test.param == MessageAnswer::Ok ? "Ok" : "Cancel";
                         });

// A settings file in a folder that is gone refuses the very first key, of OK and of a reset alike.
TEST_F(SettingsDialogTest, RefusedFirstWriteIsShownAndTheDialogStaysOpen) {
  ini_ = (folder_.Path() / "gone" / "pelmora.ini").string();
  own_session_ = std::make_unique<Session>(ini_, lock_folder_);
  Open(*own_session_);
  const QString refused =
      QStringLiteral("Unable to write to %1.").arg(QString::fromStdString(ini_));

  Click("OK");
  ExpectOneErrorBox(refused);
  EXPECT_TRUE(dialog_->isVisible());

  boxes_.shown.clear();
  Click("Aterstall");  // answered OK
  ASSERT_EQ(2u, boxes_.shown.size());
  EXPECT_EQ(QStringLiteral("Confirm"), boxes_.shown[0].caption);
  EXPECT_EQ(refused, boxes_.shown[1].text);
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "gone"));
}

#ifndef _WIN32
// A USB modem is picked by its stable name for the port chosen, and kept as the port's [Ports]
// mapping; a list left as it was writes no mapping.
TEST_F(SettingsDialogTest, AModemPickedFromTheListIsWhereThePortLeads) {
  test_support::ModemPty modem;
  const std::filesystem::path by_id = folder_.Path() / "dev" / "serial" / "by-id";
  std::filesystem::create_directories(by_id);
  const std::string stable = (by_id / "usb-U.S._Robotics_USB_Modem_0001-if00").string();
  std::filesystem::create_symlink(modem.SlavePath(), stable);
  main_ = std::make_unique<TfrmMain>(session_);
  dialog_ = std::make_unique<TfrmSettings>(*main_, session_, folder_.File("dev"));
  Show();
  QComboBox* modems = Child<QComboBox>("cmbModem");

  Click("OK");  // the list as it came: no mapping
  EXPECT_EQ(std::string::npos, ReadIni().find("[Ports]"));

  Show();
  Click("ComSelect2");
  ASSERT_EQ(2, modems->count());
  EXPECT_EQ(QStringLiteral("/dev/ttyS1 (Com2 som standard)"), modems->itemText(0));
  EXPECT_TRUE(modems->itemText(1).startsWith(QString::fromStdString(stable)));
  modems->setFocus();
  QTest::keyClick(modems, Qt::Key_Down);
  EXPECT_EQ(modems->itemText(1), modems->toolTip()) << "the whole name, which the field cuts";
  Click("OK");
  EXPECT_THAT(ReadIni(), ::testing::HasSubstr("ComPort=2\r\n"));
  EXPECT_THAT(ReadIni(), ::testing::EndsWith("[Ports]\r\nCOM2=" + stable + "\r\n"));
  EXPECT_EQ(stable, PortDevicePath("COM2:", ini_));

  // Shown again, the list starts at the port's device.
  Show();
  EXPECT_EQ(stable, modems->currentText().toStdString());
  EXPECT_TRUE(boxes_.shown.empty());
}
#endif

#ifndef _WIN32
// A device the list does not offer is typed; completion offers the devices found.
TEST_F(SettingsDialogTest, TheModemListCompletesATypedPathFromTheDevicesFound) {
  const std::filesystem::path by_id = folder_.Path() / "dev" / "serial" / "by-id";
  std::filesystem::create_directories(by_id);
  const std::string stable = (by_id / "usb-Zoom_56K_0002-if00").string();
  test_support::ModemPty modem;
  std::filesystem::create_symlink(modem.SlavePath(), stable);
  main_ = std::make_unique<TfrmMain>(session_);
  dialog_ = std::make_unique<TfrmSettings>(*main_, session_, folder_.File("dev"));
  Show();
  QComboBox* modems = Child<QComboBox>("cmbModem");
  ASSERT_TRUE(modems->isEditable());
  // The field takes a completion only while it has the focus, as when the user types.
  dialog_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));

  TypeInto(modems->lineEdit(), QString::fromStdString(by_id.string() + "/usb-Z"));
  QCompleter* completer = modems->completer();
  ASSERT_EQ(1, completer->completionCount());
  // The path alone, not the entry's caption with the device it leads to.
  EXPECT_EQ(QString::fromStdString(stable), completer->currentCompletion());
  // Chosen from the list of completions with a click.
  QAbstractItemView* offered = completer->popup();
  ASSERT_TRUE(offered->isVisible());
  QTest::mouseClick(offered->viewport(), Qt::LeftButton, {},
                    offered->visualRect(offered->model()->index(0, 0)).center());
  EXPECT_EQ(stable, modems->currentText().toStdString());

  Click("OK");
  EXPECT_TRUE(boxes_.shown.empty()) << "a device: nothing to ask";
  EXPECT_EQ(stable, PortDevicePath("COM1:", ini_));
}

// A typed path that is no character device is asked about on OK; kept only when the user says so.
struct TypedDeviceCase {
  const char* name;
  const char* path;  // in the test's folder; "tty" is a pseudo-terminal
  const char* told;  // what the box says after the path
  MessageAnswer answer;
};

class SettingsDialogTypedDevice : public SettingsDialogTest,
                                  public ::testing::WithParamInterface<TypedDeviceCase> {};

TEST_P(SettingsDialogTypedDevice, AsksAboutAnythingButADeviceAndKeepsItOnlyIfConfirmed) {
  const TypedDeviceCase& c = GetParam();
  test_support::ModemPty modem;
  test_support::WriteBytes(folder_.File("plain"), "");
  MadeFolder(folder_.File("folder"));
  const std::string path = std::string(c.path) == "tty" ? modem.SlavePath() : folder_.File(c.path);
  boxes_.answer = c.answer;
  Open();
  Click("ComSelect2");
  TypeInto(Child<QComboBox>("cmbModem")->lineEdit(), QString::fromStdString(" " + path + " "));
  Click("OK");

  if (std::string(c.told).empty()) {
    EXPECT_TRUE(boxes_.shown.empty());
  } else {
    ASSERT_EQ(1u, boxes_.shown.size());
    EXPECT_EQ(QString::fromStdString(path + c.told) +
                  QString::fromUtf8("\n\nVill du \u00e4nd\u00e5 anv\u00e4nda den som modem "
                                    "f\u00f6r Com2?"),
              boxes_.shown[0].text);
    EXPECT_EQ(MessageIcon::Question, boxes_.shown[0].icon);
    EXPECT_EQ(MessageButtons::YesNo, boxes_.shown[0].buttons);
  }
  if (c.answer == MessageAnswer::Ok) {
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(path, PortDevicePath("COM2:", ini_));
    EXPECT_THAT(ReadIni(), ::testing::HasSubstr("ComPort=2\r\n"));
  } else {
    EXPECT_TRUE(dialog_->isVisible()) << "open, so the path can be put right";
    EXPECT_EQ("", ReadIni());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsDialogTypedDevice,
    ::testing::Values(
        TypedDeviceCase{"ATerminal", "tty", "", MessageAnswer::Ok},
        TypedDeviceCase{"AMissingPathKept", "gone/ttyUSB9", " finns inte.", MessageAnswer::Ok},
        TypedDeviceCase{"AMissingPathNotKept", "ttyUSB9", " finns inte.", MessageAnswer::Cancel},
        TypedDeviceCase{"APlainFile", "plain", " \xC3\xA4r en vanlig fil, ingen enhet.",
                        MessageAnswer::Ok},
        TypedDeviceCase{"AFolderNotKept", "folder", " \xC3\xA4r en mapp, ingen enhet.",
                        MessageAnswer::Cancel}),
    [](const auto& test) { return std::string(test.param.name); });
#endif

#ifndef _WIN32
// Windows has no file size limit a process can lower.
// Lowers this process's file size limit, as a disk that fills up would refuse a larger file.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);  // a refused write, not the end of the process
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
};

// The file grows with every key written; when it can grow no more, the pass stops at that key and
// the keys before it stay written.
TEST_F(SettingsDialogTest, RefusedWriteMidwayKeepsTheKeysBeforeIt) {
  Open();
  Click("ComSelect3");
  TypeInto(FaxNr(), QStringLiteral("0812345678901234567890"));
  {
    // Room for the section, ComPort and WaitTime (33 bytes), not for FaxNr with that number.
    const FileSizeLimit limit(40);
    Click("OK");
  }
  ExpectOneErrorBox(QStringLiteral("Unable to write to %1.").arg(QString::fromStdString(ini_)));
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_EQ("[Config]\r\nComPort=3\r\nWaitTime=1\r\n", ReadIni());
}
#endif

}  // namespace
}  // namespace pelmora::ui
