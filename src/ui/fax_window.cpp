// The fax window's reception: waiting for the call, the state and progress shown as it goes, each
// page as it arrives and its text as it is read, and an answer another desk's modem received.
#include "ui/fax_window.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QPixmap>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include "platform/errors.h"
#include "settings/fax_settings.h"
#include "ui/application.h"
#include "ui/desktop_notifier.h"
#include "ui/page_output.h"
#include "ui/text.h"
#include "ui/window_placement.h"
#include "ui_fax_window.h"

namespace pelmora::ui {
TfrmFax::TfrmFax(QWidget& main_window, Session& session, NotificationChannel notifications)
    : QDialog(&main_window, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::frmFax>()),
      session_(session) {
  session_.AttachReception(*this);
  ui_->setupUi(this);
  desktop_notifier_ = new DesktopNotifier(std::move(notifications), this);
  ui_->chkReceiveAfterCall->setChecked(ReadFaxAnswerSettings(session_.IniPath()).ReceiveAfterCall);
  PlaceBeside(main_window);
  ShowCurrentPage();
}

// Beside the main window, so that the call and the fax are in sight together, yet whole on the
// screen: smaller where the screen is small, and over the main window where there is no room.
void TfrmFax::PlaceBeside(const QWidget& main_window) {
  ui::PlaceBeside(*this, main_window);
}

TfrmFax::~TfrmFax() {
  StopReceiving();
  session_.DetachReception(*this);
}

void TfrmFax::Receive() {
  if (session_.Receiving()) {
    show();
    raise();
    activateWindow();
    return;
  }
  const std::string refusal = session_.ReserveLineForReception();
  if (!refusal.empty()) {
    Application::Boxes().Show(ToCp1252(Application::Title()), refusal, MessageIcon::Information,
                              MessageButtons::Ok);
    return;
  }
  answer_for_.clear();
  setWindowTitle(QStringLiteral("Ta emot fax"));
  show();
  raise();
  activateWindow();
  BeginReception();
}

void TfrmFax::ReceiveAnswer() {
  answer_for_ = session_.AnswerRegistration();
  setWindowTitle(ToQString(AnswerTitle(answer_for_)));
  // The main window keeps the focus: the user may type the next number while waiting.
  setAttribute(Qt::WA_ShowWithoutActivating);
  show();
  setAttribute(Qt::WA_ShowWithoutActivating, false);
  BeginReception();
}

void TfrmFax::BeginReception() {
  ui_->chkReceiveAfterCall->setChecked(ReadFaxAnswerSettings(session_.IniPath()).ReceiveAfterCall);
  pages_.clear();
  firm_answer_ = 0;
  current_ = -1;
  ShowCurrentPage();
  try {
    session_.StartReception();
  } catch (const std::exception& error) {
    ui_->lblState->setText(ToQString(ErrorBoxText(error.what())));
    throw;
  }
  ui_->pbPage->setVisible(false);
  FaxReceiver& receiver = session_.Reception();
  if (receiver.OutputFd() >= 0) {
    notifier_ = new QSocketNotifier(receiver.OutputFd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TfrmFax::OutputReady);
  } else {
    poll_ = new QTimer(this);
    connect(poll_, &QTimer::timeout, this, &TfrmFax::OutputReady);
    poll_->start(100);
  }
}

void TfrmFax::OutputReady() {
  // Rests while the events are shown: the end of reception shows a box.
  const auto enable = [this](bool enabled) {
    if (notifier_) notifier_->setEnabled(enabled);
    if (poll_) enabled ? poll_->start() : poll_->stop();
  };
  enable(false);
  Guarded([this] { session_.Reception().ReadOutput(); });
  if (session_.Receiving()) {
    enable(true);
  } else {
    StopReceiving();
    Guarded([this] { NotifyAnswer(); });
  }
}

void TfrmFax::NotifyAnswer() {
  if (answer_for_.empty() || pages_.empty()) return;
  // A click brings the pages forward, wherever the user has gone meanwhile.
  desktop_notifier_->Notify(ToQString(AnswerArrivedText(answer_for_, PageCount())), [this] {
    show();
    raise();
    activateWindow();
  });
}

// A page of the firm's answer takes its text as far as the serving desk has read it.
void TfrmFax::TakeFirmText(Page& page, const std::optional<std::string>& text) {
  page.reading = !text;
  page.text = ToQString(text.value_or(""));
  page.note =
      text && text->empty() ? QStringLiteral("Ingen text kunde läsas på sidan.") : QString();
}

void TfrmFax::ShowAnswerFromFirm(const HistoryLookup& lookup) {
  if (session_.Receiving()) return;
  if (firm_answer_ != 0 && firm_answer_ == lookup.id) {
    for (const HistoryPage& page : lookup.pages) {
      for (Page& shown : pages_) {
        if (shown.path == page.file) TakeFirmText(shown, page.text);
      }
    }
    ShowPageText();
    return;
  }
  std::vector<Page> pages;
  for (const HistoryPage& page : lookup.pages) {
    Page shown;
    shown.path = page.file;
    shown.image = LoadPage(page.file);
    if (shown.image.isNull()) continue;
    TakeFirmText(shown, page.text);
    pages.push_back(std::move(shown));
  }
  if (pages.empty()) return;
  answer_for_ = lookup.registration;
  firm_answer_ = lookup.id;
  pages_ = std::move(pages);
  current_ = 0;
  setWindowTitle(ToQString(AnswerTitle(answer_for_)));
  ui_->lblState->setText(ToQString(AnswerArrivedText(answer_for_, PageCount())));
  ui_->pbPage->setVisible(false);
  // The main window keeps the focus: the user may be typing the next number.
  setAttribute(Qt::WA_ShowWithoutActivating);
  show();
  setAttribute(Qt::WA_ShowWithoutActivating, false);
  ShowCurrentPage();
  NotifyAnswer();
}

void TfrmFax::StopWatching() {
  if (notifier_) {
    notifier_->setEnabled(false);
    notifier_->deleteLater();
    notifier_ = nullptr;
  }
  if (poll_) {
    poll_->stop();
    poll_->deleteLater();
    poll_ = nullptr;
  }
  ui_->pbPage->setVisible(false);
}

void TfrmFax::StopReceiving() {
  StopWatching();
  session_.StopReception();
}

void TfrmFax::ShowState(std::string_view text) {
  ui_->lblState->setText(ToQString(text));
}

void TfrmFax::ShowProgress(const FaxProgress& progress) {
  ui_->pbPage->setVisible(true);
  ui_->pbPage->setValue(progress.percent);
  ui_->pbPage->setFormat(QStringLiteral("Sida %1: %p %").arg(progress.page));
}

void TfrmFax::ShowPage(const std::string& path) {
  ui_->pbPage->setValue(100);
  // The page is received whatever becomes of showing it.
  WatchReading(session_.Lookups().PageArrived(path), path);
  const QImage image = LoadPage(path);
  if (image.isNull()) {
    throw Error("Sidan " + ToCp1252(QFileInfo(QString::fromStdString(path)).fileName()) +
                " kunde inte visas");
  }
  Page page;
  page.path = path;
  page.image = image;
  pages_.push_back(std::move(page));
  current_ = PageCount() - 1;
  ShowCurrentPage();
}

void TfrmFax::WatchReading(const PageReading& reading, const std::string& path) {
  const auto read = [this, &reading, path] {
    Guarded([&] { PageTextRead(session_.Lookups().PageRead(reading), path); });
  };
  if (reading.DoneFd() < 0) {
    // No descriptor to watch (Windows): the reading is asked now and then instead.
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [timer, &reading, read] {
      if (!reading.Done()) return;
      timer->stop();
      timer->deleteLater();
      read();
    });
    timer->start(100);
    return;
  }
  auto* notifier = new QSocketNotifier(reading.DoneFd(), QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, [notifier, read] {
    // Once: the descriptor stays readable, and it closes as the reading is handed back.
    notifier->setEnabled(false);
    notifier->deleteLater();
    read();
  });
}

void TfrmFax::PageTextRead(const PageText& result, const std::string& path) {
  for (Page& page : pages_) {
    if (page.path != path) continue;
    page.reading = false;
    page.text = ToQString(result.text);
    page.note = ToQString(result.note);
  }
  ShowPageText();
  session_.Lookups().TellNotices();
}

void TfrmFax::ShowFailure(std::string_view message) {
  Application::Boxes().Show(ToCp1252(Application::Title()), message, MessageIcon::Error,
                            MessageButtons::Ok);
}

void TfrmFax::chkReceiveAfterCallClick(bool checked) {
  Guarded([this, checked] {
    if (WriteReceiveAfterCall(session_.IniPath(), checked)) return;
    ui_->chkReceiveAfterCall->setChecked(!checked);
    throw Error("Valet kunde inte sparas i " + session_.IniPath());
  });
}

void TfrmFax::btnCloseClick() {
  Guarded([this] { reject(); });
}

void TfrmFax::reject() {
  // Closing, by any way, stops waiting at once and lets the port go.
  Guarded([this] { StopReceiving(); });
  QDialog::reject();
}

}  // namespace pelmora::ui
