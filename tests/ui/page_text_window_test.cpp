// The registry's answer as text and the lookup remembered: the fax window shows each page's text,
// and Arkiv → Historik… finds the lookup by a word of it.

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <chrono>
#include <filesystem>

#include "fax_page.h"
#include "modem_pty.h"
#include "platform/child_process.h"
#include "read_as_sent.h"
#include "scoped_env.h"
#include "simulated_fax_modem.h"
#include "ui/fax_window.h"
#include "ui/history_window.h"
#include "ui/main_window.h"
#include "ui/mask_edit.h"
#include "ui_test_support.h"

namespace pelmora::ui {
namespace {

using namespace std::chrono_literals;
using testing_support::WindowTest;

// The longest word of the answer sent for ABC123 that the page was read with, in plain letters
// that keys can type.
std::string SearchWord(const std::string& read) {
  std::string word;
  for (const std::string& line : faxsim::AnswerLines("ABC123")) {
    std::string candidate;
    for (const char ch : line + " ") {
      if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) {
        candidate += ch;
        continue;
      }
      if (candidate.size() > word.size() && read.find(candidate) != std::string::npos) {
        word = candidate;
      }
      candidate.clear();
    }
  }
  return word;
}

class PageTextWindowTest : public WindowTest {
 protected:
  // The main window on `session`, with `port` as the modem on COM1 and ABC123 typed.
  void OpenMainWindow(Session& session, const std::string& port) {
    WriteIni("[Config]\r\nFaxNr=08123456\r\n[Ports]\r\nCOM1=" + port + "\r\n");
    window_ = std::make_unique<TfrmMain>(session);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    QTest::keyClicks(window_->findChild<MaskEdit*>("Regnr"), QStringLiteral("abc123"));
  }
  void TearDown() override {
    window_.reset();
    WindowTest::TearDown();
  }

  // A call for ABC123 through `modem` and its hang-up, then the registry's call-back received in
  // the fax window until its `pages` pages have come.
  void CallAndReceiveTheAnswer(Session& session, test_support::SimulatedFaxModem& modem,
                               int pages = 1) {
    ASSERT_FALSE(modem.Port().empty());
    OpenMainWindow(session, modem.Port());
    RingUpp()->click();
    ASSERT_TRUE(modem.Reported("calls back with a fax for ABC123")) << modem.Report();
    RingUpp()->click();
    ASSERT_TRUE(modem.Reported("Ringing.")) << modem.Report();
    Trigger("Taemotfax1");
    ASSERT_NE(nullptr, Fax());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Fax()->PageCount() == pages; }, 150000));
  }

  TfrmFax* Fax() { return window_->findChild<TfrmFax*>(); }
  QPushButton* RingUpp() { return window_->findChild<QPushButton*>("RingUpp"); }
  void Trigger(const char* action) { window_->findChild<QAction*>(action)->trigger(); }
  QString LastBox() { return boxes_.shown.empty() ? QString() : boxes_.shown.back().text; }

  std::unique_ptr<TfrmMain> window_;
};

// The loop with the simulated modem: a call for ABC123, its hang-up, the registry's call-back with
// one page. The page's text comes up beside it as sent, can be copied, and is kept in the history
// with the lookup, where a word of it finds the lookup.
TEST_F(PageTextWindowTest, ThePagesTextIsShownAndTheLookupFoundByIt) {
  test_support::SimulatedFaxModem modem(folder_.File("modem-port"), 1);
  ASSERT_NO_FATAL_FAILURE(CallAndReceiveTheAnswer(session_, modem));

  // The text comes up beside the page once read; the window went on meanwhile.
  auto* text = Fax()->findChild<QPlainTextEdit*>("txtPage");
  auto* copy = Fax()->findChild<QPushButton*>("btnCopyText");
  ASSERT_TRUE(QTest::qWaitFor([&] { return copy->isEnabled(); }, 60000))
      << text->toPlainText().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([this] { return !Fax()->Receiving(); }, 150000));
  EXPECT_TRUE(boxes_.shown.empty()) << LastBox().toStdString();
  EXPECT_TRUE(text->isReadOnly());
  EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
  const std::string read = ToCp1252(text->toPlainText());
  EXPECT_TRUE(test_support::ReadsAsSent(faxsim::AnswerText("ABC123"), PageText{read, ""}));
  ASSERT_TRUE(copy->isEnabled());
  QGuiApplication::clipboard()->clear();
  copy->click();
  EXPECT_EQ(text->toPlainText(), QGuiApplication::clipboard()->text());

  // The lookup in the history: the call, how it ended, the page and its text.
  const std::vector<HistoryLookup> listed = session_.History().List(0, 10);
  ASSERT_EQ(1u, listed.size());
  const HistoryLookup lookup = session_.History().Get(listed[0].id).value();
  EXPECT_EQ("ABC123", lookup.registration);
  EXPECT_EQ("212223123", lookup.code);
  EXPECT_EQ("L\xE4gg P\xE5", lookup.outcome);
  ASSERT_EQ(1u, lookup.pages.size());
  EXPECT_EQ(Fax()->PageFile(0), lookup.pages[0].file);
  EXPECT_EQ(std::optional<std::string>(read), lookup.pages[0].text);

  // Arkiv → Historik… finds it by a word of the page, typed as a user types it.
  Trigger("Historik1");
  auto* history = window_->findChild<TfrmHistory*>();
  ASSERT_NE(nullptr, history);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(history));
  auto* list = history->findChild<QTableView*>("grdLookups");
  auto* search = history->findChild<QLineEdit*>("edtSearch");
  QTest::keyClicks(search, QStringLiteral("nowordlikethis"));
  EXPECT_EQ(0, list->model()->rowCount());
  search->clear();
  const std::string word = SearchWord(read);
  ASSERT_GE(word.size(), 4u) << read;
  QTest::keyClicks(search, QString::fromStdString(word));
  ASSERT_EQ(1, list->model()->rowCount()) << search->text().toStdString();
  EXPECT_EQ(QStringLiteral("ABC123"), list->model()->index(0, 1).data().toString());
  modem.Stop();
}

// What a screen reader reads of the pane: its accessible value and its text.
QString ReadAloud(QPlainTextEdit& pane) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&pane);
  if (accessible == nullptr || accessible->textInterface() == nullptr) return QStringLiteral("?");
  const QString value = accessible->text(QAccessible::Value);
  QAccessibleTextInterface& text = *accessible->textInterface();
  const QString whole = text.text(0, text.characterCount());
  return value == whole ? whole : value + QStringLiteral(" | ") + whole;
}

// A page reader that cannot be run, or that fails in any of its ways, takes neither the program
// nor the reception with it: each page is received, kept and shown, and its pane says why it has
// no text, as text a screen reader reads out; nothing of a half-read page is taken for its text.
TEST_F(PageTextWindowTest, EachWayThePageReaderFailsIsTheNoteThePaneReads) {
  // A reader that fails by the page it is given: the pages of one reception, each its own way.
  const std::string failing = folder_.File("reader-failing");
  test_support::WriteBytes(failing,
                           "#!/bin/sh\n"
                           "for page in \"$@\"; do :; done\n"
                           "case \"$page\" in\n"
                           "  *_sida1.tif) printf 'Halva sidan'; kill -SEGV $$ ;;\n"
                           "  *_sida2.tif) printf 'Halva sidan'; kill -KILL $$ ;;\n"
                           "  *_sida3.tif) exit 4 ;;\n"
                           "  *_sida4.tif) exit 1 ;;\n"
                           "  *) exec sleep 600 ;;\n"
                           "esac\n");
  std::filesystem::permissions(failing, std::filesystem::perms::owner_all);
  const struct {
    const char* name;
    std::string reader;
    int pages;
    std::vector<std::string_view> notes;  // page by page
  } cases[] = {
      {"missing", folder_.File("no-such-reader"), 1, {kNoPageReader}},
      {"failing",
       failing,
       5,
       {kPageReaderFailed, kPageReaderFailed, kNoSwedishReader, kNoTextOnPage, kPageReaderTooSlow}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A history of the case's own: the case before's answer for ABC123 would ask before calling.
    test_support::ScopedEnv data_home(
        "XDG_DATA_HOME", MadeFolder(folder_.File(std::string("data-") + c.name)).c_str());
    Session session(ini_, lock_folder_);
    // The window goes before the session it shows, however the case ends.
    struct WindowGone {
      std::unique_ptr<TfrmMain>& window;
      ~WindowGone() { window.reset(); }
    } window_gone{window_};
    // Long enough for a script on a busy machine; the sleeping one outlasts it.
    session.Lookups().ReadPagesWith(PageReader{c.reader, 8s});
    test_support::SimulatedFaxModem modem(folder_.File(std::string("port-") + c.name), c.pages);
    ASSERT_NO_FATAL_FAILURE(CallAndReceiveTheAnswer(session, modem, c.pages));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Fax()->Receiving(); }, 150000));

    auto* pane = Fax()->findChild<QPlainTextEdit*>("txtPage");
    auto* previous = Fax()->findChild<QPushButton*>("btnPrev");
    while (previous->isEnabled()) previous->click();
    for (std::size_t page = 0; page < c.notes.size(); ++page) {
      SCOPED_TRACE(page + 1);
      ASSERT_EQ(static_cast<int>(page), Fax()->CurrentPage());
      const QString note = ToQString(c.notes[page]);
      EXPECT_TRUE(QTest::qWaitFor([&] { return pane->toPlainText() == note; }, 60000))
          << pane->toPlainText().toStdString();
      EXPECT_EQ(note, ReadAloud(*pane));
      EXPECT_FALSE(Fax()->findChild<QPushButton*>("btnCopyText")->isEnabled());
      EXPECT_TRUE(std::filesystem::exists(Fax()->PageFile(static_cast<int>(page))));
      Fax()->findChild<QPushButton*>("btnNext")->click();
    }
    EXPECT_TRUE(boxes_.shown.empty()) << LastBox().toStdString();
    EXPECT_TRUE(window_->isVisible());
    modem.Stop();
  }
}

// A history that cannot save, its data folder blocked by a file: the calls go out and end as
// ever, and the history's message comes up once, after the first call.
TEST_F(PageTextWindowTest, AHistoryThatCannotSaveLeavesTheCallWorkingAndSaysSoOnce) {
  const std::string data = MadeFolder(folder_.File("blocked"));
  test_support::WriteBytes(data + "/pelmora", "not a folder");
  test_support::ScopedEnv data_home("XDG_DATA_HOME", data.c_str());
  Session session(ini_, lock_folder_);
  test_support::ModemPty modem;
  modem.CloseSlave();
  OpenMainWindow(session, modem.SlavePath());
  const QString ring_upp = RingUpp()->text();

  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE(call);
    RingUpp()->click();
    EXPECT_EQ("ATDT", modem.Receive(4));
    EXPECT_NE(ring_upp, RingUpp()->text());
    EXPECT_EQ(call == 1 ? 0u : 1u, boxes_.shown.size()) << "nothing comes up during the call";
    RingUpp()->click();
    EXPECT_EQ(ring_upp, RingUpp()->text());
    EXPECT_TRUE(QTest::qWaitFor([&] { return modem.HungUp(); }, 5000));
    modem.Received();  // the rest of the dial line
    ASSERT_EQ(1u, boxes_.shown.size());
    EXPECT_TRUE(LastBox().startsWith(QStringLiteral("Historiken kunde inte sparas")))
        << LastBox().toStdString();
  }
  window_.reset();
}

}  // namespace
}  // namespace pelmora::ui
