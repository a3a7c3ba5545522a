// The known answer in the main window: the status line as a number the history knows is typed,
// Ctrl+O opening that answer, and Ring Upp asking before it pays for a recent answer again.
#include <QAction>
#include <QApplication>
#include <ctime>

#include "main_window_fixture.h"
#include "scoped_env.h"
#include "ui/history_window.h"
#include "ui/text.h"

namespace pelmora::ui {
namespace {

using testing_support::kLaggPa;

constexpr std::int64_t kDay = 24 * 60 * 60;
// 2024-03-05 09:07 UTC: a year before the test runs, so the status line shows its year.
constexpr std::int64_t kLongAgo = 1'709'629'620;

class MainWindowKnownAnswerTest : public testing_support::MainWindowTest {
 protected:
  // A lookup of `registration` at `time` with `pages` pages; its id.
  LookupId Looked(const std::string& registration, std::int64_t time, int pages,
                  const std::string& outcome = "") {
    HistoryStore& history = session_.History();
    const LookupId id = history.AddLookup(time, registration, "0").value();
    if (!outcome.empty()) {
      EXPECT_TRUE(history.SetOutcome(id, outcome));
    }
    for (int n = 1; n <= pages; ++n) {
      EXPECT_TRUE(history.AddPage(id, folder_.File(registration + std::to_string(n) + ".tif")));
    }
    return id;
  }

  static std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

  // The status line's text; null when the window has made none.
  std::optional<QString> Status() {
    const auto* label = window_->findChild<QLabel*>("lblAnswer");
    if (!label) return std::nullopt;
    return label->text();
  }

  QAction* OpenAnswer() { return window_->findChild<QAction*>("ppnafrrasvaret1"); }
  TfrmHistory* History() { return window_->findChild<TfrmHistory*>(); }

  void Type(const QString& entry) {
    QTest::mouseClick(Button("Rensa"), Qt::LeftButton);
    Regnr()->setFocus();
    QTest::keyClicks(Regnr(), entry);
  }

  // What the call wrote to the modem: empty when nothing was dialled.
  std::string Dialled() { return test_support::ReadBytes(ModemPath()).value_or(""); }
};

TEST_F(MainWindowKnownAnswerTest, StatusLineTellsWhenTheNumberWasLookedUpAndHow) {
  Looked("ABC123", kLongAgo - kDay, 0, "Upptaget.");
  Looked("ABC123", kLongAgo, 1);
  Looked("MSZ904", kLongAgo + 60, 0, "Upptaget.");
  Looked("XYZ789", kLongAgo + 120, 2);
  WriteCallableIni();
  Open();
  const struct {
    const char* typed;
    const char* status;  // null: no status line at all
    bool can_open;
  } cases[] = {
      // A number the history does not know makes no status line: the window is as it always was.
      {"qqq111", nullptr, false},
      {"abc12", nullptr, false},
      {"abc123", "Uppslaget 5 mar 2024 09:07, svar 1 sida", true},
      {"xyz789", "Uppslaget 5 mar 2024 09:09, svar 2 sidor", true},
      {"msz904", "Uppslaget 5 mar 2024 09:08, utan svar: Upptaget.", true},
      // Once it has said something, an unknown number empties it.
      {"qqq111", "", false},
      {"abc12", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Type(QString::fromLatin1(c.typed));
    EXPECT_EQ(c.status ? std::optional<QString>(QString::fromLatin1(c.status)) : std::nullopt,
              Status());
    EXPECT_EQ(c.can_open, OpenAnswer()->isEnabled());
  }
  EXPECT_TRUE(boxes_.shown.empty());
}

// An outcome longer than the window is wide (a box's whole text) neither widens the window nor is
// lost: the line ends in "…" and shows whole as its tooltip; a short one has none.
TEST_F(MainWindowKnownAnswerTest, ALongStatusEndsInAnEllipsisAndShowsWholeAsItsTooltip) {
  const std::string refusal =
      "Du f\xE5r inte anv\xE4nda /dev/serial/by-id/usb-Modem_24680246-if00-port0. L\xE4gg till "
      "dig i gruppen dialout (sudo adduser \"$USER\" dialout) och logga in igen.";
  Looked("ABC123", kLongAgo, 0, refusal);
  Looked("XYZ789", kLongAgo + 60, 1);
  WriteCallableIni();
  Open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  Type(QStringLiteral("xyz789"));
  const int width = window_->width();
  Type(QStringLiteral("abc123"));
  QCoreApplication::processEvents();
  const auto* label = window_->findChild<QLabel*>("lblAnswer");
  ASSERT_NE(nullptr, label);
  const QString whole =
      QStringLiteral("Uppslaget 5 mar 2024 09:07, utan svar: ") + ToQString(refusal);
  EXPECT_EQ(whole, label->text()) << "read whole by a screen reader";
  EXPECT_EQ(whole, label->toolTip());
  EXPECT_EQ(width, window_->width());
  EXPECT_LE(label->geometry().right(), window_->rect().right());
  Type(QStringLiteral("xyz789"));
  EXPECT_EQ(QString(), label->toolTip());
}

// Ctrl+O, from the entry field where the number was typed, opens the history window on the
// number's last lookup with its pages; the menu names it as well.
TEST_F(MainWindowKnownAnswerTest, CtrlOOpensTheKnownAnswer) {
  Looked("ABC123", kLongAgo, 1);
  const LookupId last = Looked("ABC123", kLongAgo + 60, 2);
  Looked("XYZ789", kLongAgo + 120, 1);
  WriteCallableIni();
  Open();
  EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::Key_O), OpenAnswer()->shortcut());
  EXPECT_EQ(QString::fromUtf8("\u00d6ppna &f\u00f6rra svaret"), OpenAnswer()->text());

  Type(QStringLiteral("qqq111"));
  QTest::keyClick(Regnr(), Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(nullptr, History());
  EXPECT_EQ(QStringLiteral("QQQ111"), Regnr()->Text());

  Type(QStringLiteral("abc123"));
  QTest::keyClick(Regnr(), Qt::Key_O, Qt::ControlModifier);
  ASSERT_NE(nullptr, History());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(History()));
  ASSERT_TRUE(History()->OpenLookup());
  EXPECT_EQ(last, History()->OpenLookup()->id);
  EXPECT_EQ(2u, History()->OpenLookup()->pages.size());
  EXPECT_EQ(0, History()->CurrentPage());
  EXPECT_EQ(QStringLiteral("ABC123"), Regnr()->Text());
  EXPECT_TRUE(boxes_.shown.empty());
}

// Ring Upp for an answer younger than the limit asks first; No leaves everything as it was, Yes
// dials as always. Which ages ask is the core's table; here, the box and what each answer does.
TEST_F(MainWindowKnownAnswerTest, RingUppAsksBeforeCallingForARecentAnswer) {
  const struct {
    const char* name;
    std::string ini;
    MessageAnswer answer;
    bool asked;
    bool dialled;
  } cases[] = {
      {"No: nothing dialled", "", MessageAnswer::Cancel, true, false},
      {"Yes: dialled", "", MessageAnswer::Ok, true, true},
      {"a limit of 3 days has passed", "[History]\r\nAskBeforeCallingAgainDays=3\r\n",
       MessageAnswer::Cancel, false, true},
      {"a limit of 4 days asks", "[History]\r\nAskBeforeCallingAgainDays=4\r\n",
       MessageAnswer::Cancel, true, false},
      {"0 turns it off", "[History]\r\nAskBeforeCallingAgainDays=0\r\n", MessageAnswer::Cancel,
       false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Newer than the lookup the case before may have made.
    Looked("ABC123", Now() - 3 * kDay, 1);
    WriteCallableIni(c.ini);
    Open();
    boxes_.shown.clear();
    boxes_.answer = c.answer;
    test_support::WriteBytes(ModemPath(), "");
    const std::size_t lookups = session_.History().List(0, 100).size();
    QTest::keyClicks(Regnr(), QStringLiteral("abc123"));
    QTest::keyClick(Regnr(), Qt::Key_Return);

    ASSERT_EQ(c.asked ? 1u : 0u, boxes_.shown.size());
    if (c.asked) {
      EXPECT_EQ(QStringLiteral("Pelmora"), boxes_.shown[0].caption);
      EXPECT_EQ(QString::fromUtf8("ABC123 slogs upp f\u00f6r 3 dagar sedan. Ringa igen?"),
                boxes_.shown[0].text);
      EXPECT_EQ(MessageIcon::Question, boxes_.shown[0].icon);
      EXPECT_EQ(MessageButtons::YesNo, boxes_.shown[0].buttons);
    }
    if (c.dialled) {
      EXPECT_EQ("ATDT0771252525,,,1,#,212223123#,1,08123456#,1,\r\n", Dialled());
      EXPECT_EQ(kLaggPa, Button("RingUpp")->text());
      EXPECT_EQ(lookups + 1, session_.History().List(0, 100).size());
      QTest::keyClick(Regnr(), Qt::Key_Return);  // Lägg På
    } else {
      EXPECT_EQ("", Dialled());
      EXPECT_EQ(QStringLiteral("Ring Upp"), Button("RingUpp")->text());
      EXPECT_FALSE(Regnr()->isReadOnly());
      EXPECT_TRUE(Button("Rensa")->isEnabled());
      EXPECT_EQ(lookups, session_.History().List(0, 100).size());
    }
    window_.reset();
  }
}

// A call that ends without pages is no answer to pay for twice: the next Ring Upp goes straight on.
TEST_F(MainWindowKnownAnswerTest, ALookupWithoutAnAnswerDoesNotAsk) {
  Looked("ABC123", Now() - kDay, 0, "Upptaget.");
  WriteCallableIni();
  test_support::WriteBytes(ModemPath(), "");
  Open();
  QTest::keyClicks(Regnr(), QStringLiteral("abc123"));
  QTest::keyClick(Regnr(), Qt::Key_Return);
  EXPECT_TRUE(boxes_.shown.empty());
  EXPECT_EQ("ATDT0771252525,,,1,#,212223123#,1,08123456#,1,\r\n", Dialled());
}

#ifdef PELMORA_SHARED_HISTORY
// A firm's history that this desk cannot use is told in the status line, not only in the history
// window: as the window comes up, as a number it does not know is typed, and at Ring Upp, which
// asks before calling blind.
TEST_F(MainWindowKnownAnswerTest, TheSharedHistorysTroubleIsInTheStatusLine) {
  const std::string nowhere = "host=" + folder_.File("no-server") + " dbname=pelmora";
  const struct {
    const char* name;
    std::string server;
    const char* status;  // how the status line begins
  } cases[] = {
      {"no server there", nowhere,
       "Den gemensamma historiken kan inte n\u00e5s (aldrig n\u00e5dd fr\u00e5n den h\u00e4r "
       "datorn)"},
      {"a password in the setting", nowhere + " password=secret",
       "Den gemensamma historikens inst\u00e4llning ([History] Server) anger ett l\u00f6senord."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteCallableIni("[History]\r\nServer=" + c.server + "\r\n");
    test_support::WriteBytes(ModemPath(), "");
    const test_support::ScopedEnv data_home(
        "XDG_DATA_HOME", MadeFolder(folder_.File(std::string("data-") + c.name)).c_str());
    Session session(ini_, lock_folder_);
    struct WindowGone {
      std::unique_ptr<TfrmMain>& window;
      ~WindowGone() { window.reset(); }
    } window_gone{window_};
    window_ = std::make_unique<TfrmMain>(session);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    const QString status = QString::fromUtf8(c.status);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Status().value_or("").startsWith(status); }))
        << Status().value_or("(none)").toStdString();

    Type(QStringLiteral("abc12"));
    QTest::keyClicks(Regnr(), QStringLiteral("3"));
    EXPECT_TRUE(Status().value_or("").startsWith(status)) << Status()->toStdString();

    boxes_.shown.clear();
    boxes_.answer = MessageAnswer::Cancel;
    QTest::keyClick(Regnr(), Qt::Key_Return);
    ASSERT_EQ(1u, boxes_.shown.size());
    EXPECT_EQ(QString::fromUtf8("Den gemensamma historiken har aldrig n\u00e5tts fr\u00e5n den "
                                "h\u00e4r datorn: om ABC123 har slagits upp vid en annan dator "
                                "syns det inte h\u00e4r. Ringa \u00e4nd\u00e5?"),
              boxes_.shown[0].text);
    EXPECT_EQ("", Dialled());
    EXPECT_TRUE(Status().value_or("").startsWith(status)) << Status()->toStdString();
    EXPECT_EQ(std::string::npos, Status()->toStdString().find("secret"));
  }
}
#endif

}  // namespace
}  // namespace pelmora::ui
