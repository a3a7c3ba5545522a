#include "ui/fax_window.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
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

void TfrmFax::ShowAnswerFromFirm(const HistoryLookup& lookup) {
  if (session_.Receiving()) return;
  std::vector<Page> pages;
  for (const HistoryPage& page : lookup.pages) {
    Page shown;
    shown.path = page.file;
    shown.image = LoadPage(page.file);
    if (shown.image.isNull()) continue;
    shown.reading = false;
    shown.text = ToQString(page.text.value_or(""));
    pages.push_back(std::move(shown));
  }
  if (pages.empty()) return;
  answer_for_ = lookup.registration;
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

void TfrmFax::ShowCurrentPage() {
  const bool any = current_ >= 0;
  ui_->btnPrev->setEnabled(any && current_ > 0);
  ui_->btnNext->setEnabled(any && current_ < PageCount() - 1);
  ui_->btnSaveAs->setEnabled(any);
  ui_->btnPrint->setEnabled(any);
  ShowPageText();
  if (!any) {
    ui_->imgPage->clear();
    ui_->lblPageNo->clear();
    return;
  }
  ui_->lblPageNo->setText(QStringLiteral("Sida %1 av %2").arg(current_ + 1).arg(PageCount()));
  ShowFitted(*ui_->imgPage, PageImage(current_));
}

void TfrmFax::ShowPageText() {
  const Page* page = current_ >= 0 ? &pages_[static_cast<std::size_t>(current_)] : nullptr;
  const QString text = page ? page->text : QString();
  // Without text the pane says why, as its own text: a placeholder is drawn but never read out
  // by a screen reader, and an empty pane would say nothing at all.
  QString shown = text;
  const bool note = page && text.isEmpty();
  if (note) shown = page->reading ? QStringLiteral("Läser sidans text…") : page->note;
  // Set only when it changes, so that a selection made in it stays as the window is resized.
  if (ui_->txtPage->toPlainText() != shown) ui_->txtPage->setPlainText(shown);
  // A note in the placeholder's colour, so that it is not taken for what the page says.
  QPalette palette;
  if (note)
    palette.setColor(QPalette::Text, ui_->txtPage->palette().color(QPalette::PlaceholderText));
  ui_->txtPage->setPalette(palette);
  ui_->btnCopyText->setEnabled(!text.isEmpty());
}

void TfrmFax::btnCopyTextClick() {
  Guarded([this] {
    if (current_ < 0) return;
    QGuiApplication::clipboard()->setText(pages_[static_cast<std::size_t>(current_)].text);
  });
}

void TfrmFax::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  Guarded([this] { ShowCurrentPage(); });
}

void TfrmFax::btnPrevClick() {
  Guarded([this] {
    if (current_ > 0) --current_;
    ShowCurrentPage();
  });
}

void TfrmFax::btnNextClick() {
  Guarded([this] {
    if (current_ < PageCount() - 1) ++current_;
    ShowCurrentPage();
  });
}

void TfrmFax::btnSaveAsClick() {
  Guarded([this] {
    if (current_ < 0) return;
    const QFileInfo page(QString::fromStdString(PageFile(current_)));
    const QString png_filter = QStringLiteral("PNG-bild (*.png)");
    const QString pdf_filter = QStringLiteral("PDF-dokument (*.pdf)");
    QString chosen_filter;
    QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Spara som"),
        QDir::home().filePath(page.completeBaseName() + QStringLiteral(".png")),
        png_filter + QStringLiteral(";;") + pdf_filter, &chosen_filter);
    if (path.isEmpty()) return;
    // A name typed without its ending gets the one of the kind chosen.
    if (QFileInfo(path).suffix().isEmpty()) {
      path += chosen_filter == pdf_filter ? QStringLiteral(".pdf") : QStringLiteral(".png");
    }
    SaveAs(path);
  });
}

void TfrmFax::SaveAs(const QString& path) const {
  if (current_ < 0) return;
  if (path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
    SavePagesAsPdf(path, PageImages());
    return;
  }
  QImage png = PageImage(current_);
  png.setDotsPerMeterX(static_cast<int>(kPageDotsPerInchX / 0.0254));
  png.setDotsPerMeterY(static_cast<int>(kPageDotsPerInchY / 0.0254));
  if (!png.save(path, "PNG")) throw Error("Sidan kunde inte sparas i " + ToCp1252(path));
}

void TfrmFax::Print(QPrinter& printer) const {
  if (current_ < 0) return;
  PrintPages(printer, PageImages());
}

std::vector<QImage> TfrmFax::PageImages() const {
  std::vector<QImage> images;
  for (const Page& page : pages_) images.push_back(page.image);
  return images;
}

void TfrmFax::btnPrintClick() {
  Guarded([this] {
    if (current_ < 0) return;
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("Skriv ut"));
    if (dialog.exec() != QDialog::Accepted) return;
    Print(printer);
  });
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
