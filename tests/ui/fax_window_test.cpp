#include "ui/fax_window.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include "fax/fax_folder.h"
#include "fax_line.h"
#include "modem_pty.h"
#include "notification_bus.h"
#include "other_program.h"
#include "platform/child_process.h"
#include "simulated_fax_modem.h"
#include "ui/main_window.h"
#include "ui/mask_edit.h"
#include "ui_test_support.h"

namespace pelmora::ui {
namespace {

using namespace std::chrono_literals;
using testing_support::WindowTest;

// The main window with a pseudo-terminal as the modem on COM1 and the fax folder in the test's
// own temporary folder.
class FaxWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    old_data_home_ = qgetenv("XDG_DATA_HOME");
    had_data_home_ = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(folder_.File("data")));
  }

  // The main window, with `port` as the modem on COM1 and a fax number to call with; `more` are
  // further lines of the settings file.
  void OpenMainWindow(const std::string& port, const std::string& more = "") {
    WriteIni("[Config]\r\nFaxNr=08123456\r\n[Ports]\r\nCOM1=" + port + "\r\n" + more);
    window_ = std::make_unique<TfrmMain>(session_);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    QTest::keyClicks(window_->findChild<MaskEdit*>("Regnr"), QStringLiteral("abc123"));
  }
  void TearDown() override {
    window_.reset();
    simulated_.Stop(1s);
    had_data_home_ ? qputenv("XDG_DATA_HOME", old_data_home_) : qunsetenv("XDG_DATA_HOME");
    WindowTest::TearDown();
  }

  TfrmFax* Fax() { return window_->findChild<TfrmFax*>(); }
  QString State() { return Fax()->findChild<QLabel*>("lblState")->text(); }
  QPushButton* RingUpp() { return window_->findChild<QPushButton*>("RingUpp"); }
  void OpenReceiver() { window_->findChild<QAction*>("Taemotfax1")->trigger(); }
  QString LastBox() { return boxes_.shown.empty() ? QString() : boxes_.shown.back().text; }

  // Starts the simulated modem with `options`; the path of its port.
  std::string StartSimulatedModem(std::vector<std::string> options) {
    const std::string port_file = folder_.File("modem-port");
    options.insert(options.begin(), {PELMORA_MODEM, "--port-file", port_file});
    simulated_.Start(options);
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(port_file); }, 10000));
    std::string port = test_support::ReadBytes(port_file).value_or("");
    while (!port.empty() && port.back() == '\n') port.pop_back();
    return port;
  }
  // Takes in what the simulated modem has reported.
  void ReadReport() {
    std::string more;
    simulated_.ReadOutput(more);
    report_ += more;
    whole_report_ += more;
  }
  // Whether the simulated modem reports `words`, within a limit.
  bool Reported(const char* words) {
    return QTest::qWaitFor(
        [&] {
          ReadReport();
          return report_.find(words) != std::string::npos;
        },
        10000);
  }
  // Whether the simulated modem last saw its port open (someone holds the line) or closed.
  bool PortLastOpen() {
    ReadReport();
    const std::size_t opened = whole_report_.rfind("Port opened");
    const std::size_t closed = whole_report_.rfind("Port closed");
    return opened != std::string::npos && (closed == std::string::npos || opened > closed);
  }
  QString AnswerStatus() {
    auto* status = window_->findChild<QLabel*>("lblAnswer");
    return status ? status->text() : QString();
  }

  // Waits until the receiver has opened the port and talks to the modem.
  void WaitForReceiverOnPort() {
    ASSERT_TRUE(QTest::qWaitFor([this] { return !modem_.HungUp(); }, 10000));
    ASSERT_FALSE(modem_.Receive(1).empty());
  }

  test_support::ModemPty modem_;
  ChildProcess simulated_;
  std::string report_;        // since the test last cleared it
  std::string whole_report_;  // all of it
  std::unique_ptr<TfrmMain> window_;
  QByteArray old_data_home_;
  bool had_data_home_ = false;
};

// The whole loop with the simulated modem in fax mode: a call, its hang-up, the registry's
// call-back answered by the receiver, and the two pages for the number dialled on screen and on
// disk.
TEST_F(FaxWindowTest, ReceivesTheFaxThatFollowsACall) {
  test_support::SimulatedFaxModem modem(folder_.File("modem-port"), 2);
  ASSERT_FALSE(modem.Port().empty());
  OpenMainWindow(modem.Port());

  const QString ring_upp = RingUpp()->text();
  RingUpp()->click();
  ASSERT_TRUE(modem.Reported("calls back with a fax for ABC123")) << modem.Report();
  RingUpp()->click();
  ASSERT_EQ(ring_upp, RingUpp()->text());
  ASSERT_TRUE(modem.Reported("Ringing.")) << modem.Report();

  OpenReceiver();
  ASSERT_NE(nullptr, Fax());
  EXPECT_TRUE(Fax()->isVisible());
  EXPECT_EQ(QString::fromUtf8("Väntar på samtal…"), State());
  EXPECT_EQ(LineHolder::kFaxReceiver, session_.Line().Holder());

  // While a page comes in, it says which; the line runs faster than real time once it flows, so
  // only the first is sure to be in view long enough to be seen.
  const QString first = QString::fromUtf8("Tar emot sida 1…");
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return State().startsWith(first) || !Fax()->Receiving(); }, 150000));
  EXPECT_TRUE(State().startsWith(first) || State() == QStringLiteral("Klart: 2 sidor"))
      << State().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([this] { return !Fax()->Receiving(); }, 150000));
  EXPECT_TRUE(modem.Reported("Every page went through.")) << modem.Report();
  EXPECT_EQ(QStringLiteral("Klart: 2 sidor"), State());
  EXPECT_TRUE(boxes_.shown.empty()) << LastBox().toStdString();
  EXPECT_FALSE(session_.Line().Holder().has_value());

  // One file a page, in the user's fax folder.
  ASSERT_EQ(2, Fax()->PageCount());
  const std::filesystem::path fax_folder = folder_.File("data/pelmora/fax");
  EXPECT_EQ(fax_folder.string(), FaxFolder());
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(fax_folder)) {
    files.insert(entry.path().string());
  }
  EXPECT_EQ(std::set<std::string>({Fax()->PageFile(0), Fax()->PageFile(1)}), files);

  // The registry's answer for the number dialled: same size, dark where it is dark.
  const std::vector<faxsim::FaxPage> sent = faxsim::Answer("ABC123", 2);
  for (int page = 0; page < 2; ++page) {
    const QImage& shown = Fax()->PageImage(page);
    ASSERT_EQ(QSize(faxsim::FaxPage::kWidth, sent[page].height), shown.size());
    const long differing = test_support::DifferingPixels(
        sent[page], [&](int x, int y) { return qGray(shown.pixel(x, y)) < 128; });
    EXPECT_LT(differing, test_support::BlackPixels(sent[page]) / 100) << "page " << page + 1;
  }

  // The last page is on view, fitted to the window; the buttons go between the pages.
  auto* page_no = Fax()->findChild<QLabel*>("lblPageNo");
  auto* prev = Fax()->findChild<QPushButton*>("btnPrev");
  auto* next = Fax()->findChild<QPushButton*>("btnNext");
  const QPixmap fitted = Fax()->findChild<QLabel*>("imgPage")->pixmap();
  EXPECT_FALSE(fitted.isNull());
  EXPECT_LE(fitted.height(), Fax()->findChild<QLabel*>("imgPage")->height());
  EXPECT_EQ(QStringLiteral("Sida 2 av 2"), page_no->text());
  EXPECT_FALSE(next->isEnabled());
  prev->click();
  EXPECT_EQ(0, Fax()->CurrentPage());
  EXPECT_EQ(QStringLiteral("Sida 1 av 2"), page_no->text());
  EXPECT_FALSE(prev->isEnabled());
  next->click();
  EXPECT_EQ(QStringLiteral("Sida 2 av 2"), page_no->text());
  const QImage& shown = Fax()->PageImage(1);

  // Saved as PNG and as PDF.
  const QString png = QString::fromStdString(folder_.File("sida.png"));
  const QString pdf = QString::fromStdString(folder_.File("sida.pdf"));
  Fax()->SaveAs(png);
  Fax()->SaveAs(pdf);
  EXPECT_EQ(shown.size(), QImage(png).size());
  QFile pdf_file(pdf);
  ASSERT_TRUE(pdf_file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(pdf_file.read(5) == "%PDF-");
  modem.Stop();
}

// The number of sheets in the PDF file at `path`.
int PdfPages(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return -1;
  static const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
  return static_cast<int>(QString::fromLatin1(file.readAll()).count(page));
}

// With the answer coming to this modem: Ring Upp, Lägg På, and the registry's answer arrives by
// itself, its pages named by the number called, told by a notification that brings the window
// forward, and printed and saved whole.
TEST_F(FaxWindowTest, TheAnswerToACallArrivesByItself) {
  test_support::PrivateBus bus;
  ASSERT_TRUE(bus.Up());
  test_support::FakeNotificationService service;
  ASSERT_TRUE(service.Register(bus.Connect(QStringLiteral("service"))));
  const std::string port = StartSimulatedModem({"--fax", "--fax-pages", "2"});
  OpenMainWindow(port, "[Fax]\r\nReceiveAfterCall=1\r\n");
  window_->SetNotificationBus(bus.Connect(QStringLiteral("pelmora")));

  const QString ring_upp = RingUpp()->text();
  RingUpp()->click();
  ASSERT_TRUE(Reported("calls back with a fax for ABC123")) << report_;
  RingUpp()->click();
  ASSERT_EQ(ring_upp, RingUpp()->text());

  // Straight to the receiver, the line never free between.
  EXPECT_EQ(LineHolder::kFaxReceiver, session_.Line().Holder());
  ASSERT_NE(nullptr, Fax());
  EXPECT_TRUE(Fax()->Receiving());
  EXPECT_TRUE(Fax()->isVisible());
  EXPECT_EQ(QString::fromUtf8("Faxsvar för ABC123"), Fax()->windowTitle());
  EXPECT_TRUE(Fax()->findChild<QCheckBox*>("chkReceiveAfterCall")->isChecked());
  EXPECT_EQ(QString::fromUtf8("Väntar på faxsvar…"), AnswerStatus());

  // While a page comes in, Ring Upp is refused as before.
  const QString first = QString::fromUtf8("Tar emot sida 1…");
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return State().startsWith(first) || !Fax()->Receiving(); }, 150000));
  RingUpp()->click();
  EXPECT_EQ(QString::fromUtf8("Porten används av faxmottagningen."), LastBox());
  EXPECT_EQ(ring_upp, RingUpp()->text());
  boxes_.shown.clear();

  ASSERT_TRUE(QTest::qWaitFor([this] { return !Fax()->Receiving(); }, 150000));
  EXPECT_EQ(QStringLiteral("Klart: 2 sidor"), State());
  EXPECT_TRUE(boxes_.shown.empty()) << LastBox().toStdString();
  EXPECT_FALSE(session_.Line().Holder().has_value());
  EXPECT_EQ(QString::fromUtf8("Faxsvar för ABC123: 2 sidor"), AnswerStatus());
  ASSERT_EQ(2, Fax()->PageCount());
  for (int page = 0; page < 2; ++page) {
    const std::string name = std::filesystem::path(Fax()->PageFile(page)).filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex("ABC123_\\d{4}-\\d\\d-\\d\\d_\\d{6}_sida" +
                                                  std::to_string(page + 1) + "\\.tif")))
        << name;
  }

  // The notification, and its click bringing the window back.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !service.shown.empty(); }, 10000));
  ASSERT_EQ(1u, service.shown.size());
  EXPECT_EQ(QString::fromUtf8("Faxsvar för ABC123: 2 sidor"), service.shown[0].summary);
  Fax()->hide();
  service.Click(service.shown[0].id);
  EXPECT_TRUE(QTest::qWaitFor([this] { return Fax()->isVisible(); }, 10000));

  // Printed and saved as PDF: every page.
  QPrinter printer;
  printer.setOutputFormat(QPrinter::PdfFormat);
  const QString printed = QString::fromStdString(folder_.File("printed.pdf"));
  printer.setOutputFileName(printed);
  Fax()->Print(printer);
  EXPECT_EQ(2, PdfPages(printed));
  const QString saved = QString::fromStdString(folder_.File("saved.pdf"));
  Fax()->SaveAs(saved);
  EXPECT_EQ(2, PdfPages(saved));
}

// A call that does not get through is not followed by a wait.
TEST_F(FaxWindowTest, ABusyCallDoesNotWait) {
  OpenMainWindow(StartSimulatedModem({"--reply", "BUSY", "--after", "0"}),
                 "[Fax]\r\nReceiveAfterCall=1\r\n");
  const QString ring_upp = RingUpp()->text();
  RingUpp()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return RingUpp()->text() == ring_upp; }, 10000));
  EXPECT_EQ(QStringLiteral("Upptaget. (BUSY)"), LastBox());
  EXPECT_TRUE(Fax() == nullptr || !Fax()->Receiving());
  EXPECT_FALSE(session_.Line().Holder().has_value());
  EXPECT_EQ(QString(), AnswerStatus());
}

// The wait without an answer: its limit frees the line, Ring Upp during it dials, and closing the
// program during it stops the reception and frees the line.
TEST_F(FaxWindowTest, AWaitWithoutAnAnswerGivesTheLineBack) {
  OpenMainWindow(StartSimulatedModem({"--reply", "none"}), "[Fax]\r\nReceiveAfterCall=1\r\n");
  const QString ring_upp = RingUpp()->text();
  const auto call_and_wait = [&] {
    RingUpp()->click();
    ASSERT_TRUE(Reported("Staying silent")) << report_;
    report_.clear();
    RingUpp()->click();
    ASSERT_EQ(LineHolder::kFaxReceiver, session_.Line().Holder());
    ASSERT_TRUE(Fax()->Receiving());
    ASSERT_TRUE(QTest::qWaitFor([&] { return PortLastOpen(); }, 10000)) << whole_report_;
  };

  session_.SetAnswerWaitLimit(1s);
  call_and_wait();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !session_.Line().Holder().has_value(); }, 10000));
  EXPECT_EQ(QStringLiteral("Inget fax kom inom 5 minuter."), AnswerStatus());
  EXPECT_FALSE(Fax()->Receiving());
  // The receiver has let the port go.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !PortLastOpen(); }, 10000)) << whole_report_;
  EXPECT_TRUE(boxes_.shown.empty()) << LastBox().toStdString();

  session_.SetAnswerWaitLimit(std::nullopt);
  call_and_wait();
  RingUpp()->click();
  EXPECT_NE(ring_upp, RingUpp()->text());
  EXPECT_EQ(LineHolder::kCall, session_.Line().Holder());
  EXPECT_TRUE(Reported("Dialling")) << report_;
  EXPECT_EQ(QString(), AnswerStatus());
  EXPECT_TRUE(boxes_.shown.empty()) << LastBox().toStdString();

  RingUpp()->click();
  ASSERT_EQ(LineHolder::kFaxReceiver, session_.Line().Holder());
  ASSERT_TRUE(QTest::qWaitFor([&] { return PortLastOpen(); }, 10000)) << whole_report_;
  window_.reset();
  EXPECT_FALSE(session_.Line().Holder().has_value());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !PortLastOpen(); }, 10000)) << whole_report_;
}

TEST_F(FaxWindowTest, TheCallAndTheReceiverKeepEachOtherOffThePortAndStangLetsGoAtOnce) {
  modem_.CloseSlave();
  OpenMainWindow(modem_.SlavePath());
  auto* regnr = window_->findChild<MaskEdit*>("Regnr");
  const QString ring_upp = RingUpp()->text();

  // A call under way: the receiver stays closed.
  RingUpp()->click();
  ASSERT_NE(ring_upp, RingUpp()->text());
  OpenReceiver();
  EXPECT_EQ(QString::fromUtf8("Porten används av ett samtal."), LastBox());
  EXPECT_TRUE(Fax() == nullptr || !Fax()->isVisible());
  RingUpp()->click();
  ASSERT_EQ(ring_upp, RingUpp()->text());

  // Waiting for a fax: the call is refused and nothing changes in the main window.
  boxes_.shown.clear();
  OpenReceiver();
  ASSERT_TRUE(boxes_.shown.empty()) << LastBox().toStdString();
  ASSERT_TRUE(Fax()->Receiving());
  WaitForReceiverOnPort();
  RingUpp()->click();
  EXPECT_EQ(QString::fromUtf8("Porten används av faxmottagningen."), LastBox());
  EXPECT_EQ(ring_upp, RingUpp()->text());
  EXPECT_FALSE(regnr->isReadOnly());

  // "Stäng" stops at once and the line is free within a second.
  Fax()->findChild<QPushButton*>("btnClose")->click();
  EXPECT_FALSE(Fax()->isVisible());
  EXPECT_FALSE(Fax()->Receiving());
  EXPECT_TRUE(QTest::qWaitFor([this] { return modem_.HungUp(); }, 1000));

  // And the next call goes out.
  RingUpp()->click();
  EXPECT_NE(ring_upp, RingUpp()->text());
  RingUpp()->click();
}

// The new items sit between the two that were there, and each item still does its own job.
TEST_F(FaxWindowTest, ArkivGainsItemsBeforeAvsluta) {
  modem_.CloseSlave();
  OpenMainWindow(modem_.SlavePath());
  auto* arkiv = window_->findChild<QMenu*>("Arkiv1");
  ASSERT_NE(nullptr, arkiv);
  QStringList items;
  for (const QAction* action : arkiv->actions()) items << action->text();
  EXPECT_EQ(QStringList({QString::fromUtf8("&Inställningar"), QString::fromUtf8("&Ta emot fax…"),
                         QString::fromUtf8("&Svaret kommer till det här modemet"),
                         QString::fromUtf8("&Ring åt hela firman"), QString::fromUtf8("&Historik…"),
                         QString::fromUtf8("Öppna &förra svaret"), QStringLiteral("&Avsluta")}),
            items);

  window_->findChild<QAction*>("Avsluta1")->trigger();
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(nullptr, Fax());
}

// Another program's lock on the line keeps the receiver off it, as it keeps the call off: a box
// names the program, the window stays closed and the receiver is not started.
TEST_F(FaxWindowTest, AnotherProgramOnTheLineKeepsTheReceiverOff) {
  modem_.CloseSlave();
  OpenMainWindow(modem_.SlavePath());
  test_support::OtherProgram other("modemprogram");
  const std::string lock = lock_folder_ + "/" + LockFileName(modem_.SlavePath());
  test_support::WriteBytes(lock, test_support::HdbLock(other.Pid()));

  OpenReceiver();
  ASSERT_EQ(1u, boxes_.shown.size());
  EXPECT_EQ(QStringLiteral("Pelmora"), boxes_.shown[0].caption);
  EXPECT_EQ(QString::fromUtf8("Porten används av ett annat program (modemprogram)."), LastBox());
  EXPECT_EQ(MessageIcon::Information, boxes_.shown[0].icon);
  EXPECT_TRUE(Fax() == nullptr || !Fax()->isVisible());
  EXPECT_FALSE(session_.Line().Holder().has_value());
  EXPECT_TRUE(modem_.HungUp()) << "nothing opened the line";
  EXPECT_EQ("", modem_.Received());

  // Once the program is gone, its lock is stale and the receiver takes the line.
  other.Kill();
  OpenReceiver();
  EXPECT_EQ(1u, boxes_.shown.size()) << LastBox().toStdString();
  EXPECT_TRUE(Fax()->Receiving());
  EXPECT_EQ(test_support::HdbLock(::getpid()), test_support::ReadBytes(lock));
  Fax()->findChild<QPushButton*>("btnClose")->click();
  EXPECT_FALSE(test_support::ReadBytes(lock).has_value());
}

TEST_F(FaxWindowTest, APortThatCannotBeOpenedIsReportedAndFreed) {
  OpenMainWindow(folder_.File("no-such-port"));
  OpenReceiver();
  ASSERT_TRUE(QTest::qWaitFor([this] { return !Fax()->Receiving(); }, 30000));
  ASSERT_EQ(1u, boxes_.shown.size());
  EXPECT_EQ(QStringLiteral("Pelmora"), boxes_.shown[0].caption);
  EXPECT_EQ(MessageIcon::Error, boxes_.shown[0].icon);
  EXPECT_EQ(QString::fromUtf8("COM1 leder till %1, som inte finns. Kontrollera porten i "
                              "Inställningar och vart COM1 leder under [Ports] i "
                              "inställningsfilen.")
                .arg(QString::fromStdString(folder_.File("no-such-port"))),
            LastBox());
  EXPECT_EQ(LastBox(), State());
  EXPECT_FALSE(session_.Line().Holder().has_value());
}

}  // namespace
}  // namespace pelmora::ui

namespace pelmora::ui {
namespace {

// An answer another desk's modem received for this desk's request shows in this desk's fax window
// as if its own modem had received it: its pages, the title and the state. The serving desk reads
// the page's text after handing the page on, so the pane says the text is on its way, and the text
// fills in as it comes, without bringing back a window the user has closed.
TEST_F(FaxWindowTest, AnAnswerFromTheFirmsModemShowsAsIfReceivedHere) {
  OpenMainWindow(folder_.File("modem.txt"));
  const std::string page_file = folder_.File("ABC123_sida1.tif");
  faxsim::WriteTiff({faxsim::AnswerPage("ABC123")}, page_file);
  HistoryStore& history = session_.History();
  const std::optional<LookupId> id = history.AddLookup(1766000000, "ABC123", "212223123");
  ASSERT_TRUE(id);
  const std::optional<PageId> page = history.AddPage(*id, page_file);
  ASSERT_TRUE(page);

  TfrmFax fax(*window_, session_);
  fax.ShowAnswerFromFirm(history.Get(*id).value());
  EXPECT_TRUE(fax.isVisible());
  EXPECT_EQ(QString::fromUtf8("Faxsvar för ABC123"), fax.windowTitle());
  EXPECT_EQ(QString::fromUtf8("Faxsvar för ABC123: 1 sida"),
            fax.findChild<QLabel*>("lblState")->text());
  ASSERT_EQ(1, fax.PageCount());
  EXPECT_EQ(page_file, fax.PageFile(0));
  EXPECT_FALSE(fax.PageImage(0).isNull());
  const auto* text = fax.findChild<QPlainTextEdit*>("txtPage");
  EXPECT_EQ(QString::fromUtf8("Läser sidans text…"), text->toPlainText());

  ASSERT_TRUE(history.SetPageText(*page, "FORDONSREGISTRET"));
  fax.ShowAnswerFromFirm(history.Get(*id).value());
  EXPECT_EQ(QStringLiteral("FORDONSREGISTRET"), text->toPlainText());

  fax.close();
  ASSERT_TRUE(history.SetPageText(*page, ""));
  fax.ShowAnswerFromFirm(history.Get(*id).value());
  EXPECT_FALSE(fax.isVisible());
  EXPECT_EQ(QString::fromUtf8("Ingen text kunde läsas på sidan."), text->toPlainText());
}

}  // namespace
}  // namespace pelmora::ui
