#include "ui/main_window.h"

#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QTimer>
#include <chrono>
#include <utility>

#include "platform/errors.h"
#include "session/known_answer.h"
#include "settings/fax_settings.h"
#include "settings/firm_settings.h"
#include "ui/application.h"
#include "ui/fax_window.h"
#include "ui/history_window.h"
#include "ui/labels.h"
#include "ui/text.h"
#include "ui/window_placement.h"
#include "ui_main_window.h"

namespace pelmora::ui {

TfrmMain::TfrmMain(Session& session, QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::frmMain>()), session_(session) {
  session_.AttachCall(*this, Application::Boxes());
  ui_->setupUi(this);
  move(192, 108);  // where the window was designed to open
  // The widest number, WWW888, runs a few pixels wider than the field's inside in the stand-in
  // font; the padding inside the frame goes to the text, so the field never scrolls.
  ui_->Regnr->setTextMargins(-2, 0, -2, 0);
  // A timer is no widget, so the form cannot hold it.
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &TfrmMain::Timer1Timer);
  answer_timer_ = new QTimer(this);
  answer_timer_->setInterval(1000);
  connect(answer_timer_, &QTimer::timeout, this, &TfrmMain::AnswerTimerTimer);
  session_.AttachAnswerView(*this);
  if (session_.Firm()) {
    firm_timer_ = new QTimer(this);
    firm_timer_->setInterval(std::chrono::milliseconds(kFirmSafetyNet));
    connect(firm_timer_, &QTimer::timeout, this, &TfrmMain::FirmWake);
    firm_timer_->start();
    session_.AttachFirmView(*this);
    // Once the window is up: the server is not waited for before it shows.
    QTimer::singleShot(0, this, &TfrmMain::FirmWake);
  }
  FormCreate();
}

TfrmMain::~TfrmMain() {
  session_.DetachFirmView(*this);
  // A wait for an answer stops the reception and frees the line while the fax window is still
  // there.
  session_.DetachAnswerView(*this);
  // A call under way ends with the window, before its controls go.
  session_.DetachCall(*this);
}

void TfrmMain::FormCreate() {
  // A bad value in the file is shown, and the window is created all the same.
  Guarded([this] { session_.LoadSettings(); });
}

void TfrmMain::SetDialogs(DialogMaker settings_dialog, DialogMaker about_box) {
  make_settings_dialog_ = std::move(settings_dialog);
  make_about_box_ = std::move(about_box);
}

QDialog* TfrmMain::Made(QDialog*& dialog, const DialogMaker& make) {
  if (!dialog && make) dialog = make();
  return dialog;
}

void TfrmMain::setVisible(bool visible) {
  if (visible && !isVisible()) {
    Guarded([this] { FormShow(); });
    // Once the window is up: a server that does not answer holds up no start.
    if (session_.Lookups().SharedOnServer()) {
      QTimer::singleShot(0, this, [this] { Guarded([this] { ShowHistoryTrouble(); }); });
    }
  }
  QMainWindow::setVisible(visible);
}

void TfrmMain::FormShow() {
  if (!session_.Settings().FaxNumber.empty()) return;
  Application::Boxes().Show("Information",
                            "Du har inte fyllt i n\xE5got under Arkiv -> Inst\xE4llningar.\r\n"
                            "Du m\xE5ste fylla i giltiga v\xE4rden innan du kan ringa upp",
                            MessageIcon::Information, MessageButtons::Ok);
}

void TfrmMain::Omvandla() {
  Guarded([this] {
    const std::string& code = session_.Keys().Convert(ToCp1252(ui_->Regnr->Text()));
    ui_->RegNrOmv->setText(ToQString(code));
    ui_->RingUpp->setEnabled(Keypad::Complete(code));
    ShowKnownAnswer(session_.Keys().Entry(), Keypad::Complete(code));
  });
}

void TfrmMain::ShowKnownAnswer(const std::string& entry, bool complete) {
  std::optional<HistoryLookup> last;
  if (complete) last = session_.KnownAnswer(entry);
  known_answer_.reset();
  if (last) known_answer_ = last->id;
  ui_->ppnafrrasvaret1->setEnabled(known_answer_.has_value());
  // The wait for an answer keeps the status line until it ends.
  if (session_.WaitingForAnswer()) return;
  const std::string trouble = complete && !last ? HistoryTrouble() : "";
  if (last) {
    SetStatusText(KnownAnswerText(*last, session_.Lookups().Now()));
    known_answer_shown_ = true;
  } else if (!trouble.empty()) {
    SetStatusText(trouble);
    known_answer_shown_ = true;
  } else if (std::exchange(known_answer_shown_, false)) {
    SetStatusText("");
  }
}

std::string TfrmMain::HistoryTrouble() {
  if (!session_.Lookups().SharedOnServer()) return "";
  return session_.History().ServerTrouble();
}

void TfrmMain::ShowHistoryTrouble() {
  if (session_.WaitingForAnswer()) return;
  const std::string trouble = HistoryTrouble();
  if (trouble.empty()) return;
  SetStatusText(trouble);
  // Goes as the known answer's text goes, when the entry changes.
  known_answer_shown_ = true;
}

void TfrmMain::RensaClick() {
  Guarded([this] {
    ui_->Regnr->SetText(QString());
    ui_->RegNrOmv->setText(QString());
  });
}

void TfrmMain::RingUppClick() {
  Guarded([this] {
    if (!session_.Call().Calling() && session_.FirmWaiting()) {
      session_.WithdrawFirmRequests();
    } else {
      session_.Call().ButtonPress();
    }
    ShowFirmCaption();
    ShowHistoryTrouble();
  });
}

void TfrmMain::Timer1Timer() {
  Guarded([this] { session_.Call().Tick(); });
}

void TfrmMain::PortReadable() {
  Guarded([this] { session_.Call().PortReadable(); });
}

void TfrmMain::Instllningar1Click() {
  Guarded([this] {
    if (QDialog* dialog = Made(settings_dialog_, make_settings_dialog_)) dialog->exec();
  });
}

void TfrmMain::Taemotfax1Click() {
  Guarded([this] { FaxWindow().Receive(); });
}

// The choice is only kept in the settings file: ticking it starts no reception and holds no line,
// so Ring Upp dials as before; the reception starts when a call that got through ends.
void TfrmMain::Svaretkommertilldethrmodemet1Click(bool checked) {
  Guarded([this, checked] {
    if (WriteReceiveAfterCall(session_.IniPath(), checked)) return;
    ui_->Svaretkommertilldethrmodemet1->setChecked(!checked);
    throw Error("Valet kunde inte sparas i " + session_.IniPath());
  });
}

// The menu shows the choice as the file holds it (the fax window changes it too).
void TfrmMain::Arkiv1Popup() {
  Guarded([this] {
    ui_->Svaretkommertilldethrmodemet1->setChecked(
        ReadFaxAnswerSettings(session_.IniPath()).ReceiveAfterCall);
    // Only where the firm shares a server, which keeps the queue.
    ui_->Ringthelafirman1->setVisible(session_.Firm() != nullptr);
    ui_->Ringthelafirman1->setChecked(ReadFirmCallSettings(session_.IniPath()).ServeFirm);
  });
}

TfrmFax& TfrmMain::FaxWindow() {
  if (!fax_window_) {
    fax_window_ =
        new TfrmFax(*this, session_, notification_bus_.value_or(DefaultNotificationChannel()));
  }
  return *fax_window_;
}

void TfrmMain::AnswerTimerTimer() {
  Guarded([this] { session_.AnswerWaitTick(std::chrono::steady_clock::now()); });
}

void TfrmMain::ShowAnswerStatus(std::string_view text) {
  // The wait's word replaces the known answer's, and stays when the entry changes.
  known_answer_shown_ = false;
  SetStatusText(text);
}

void TfrmMain::SetStatusText(std::string_view text) {
  if (!answer_status_) {
    if (text.empty()) return;
    // The window grows by the status bar, so that the form keeps all its room.
    const int height_before = statusBar()->sizeHint().height();
    answer_status_ = new StatusLabel(statusBar());
    answer_status_->setObjectName(QStringLiteral("lblAnswer"));
    statusBar()->setSizeGripEnabled(false);
    statusBar()->addWidget(answer_status_, 1);
    resize(width(), height() + std::max(height_before, statusBar()->sizeHint().height()));
  }
  answer_status_->SetStatus(ToQString(text));
}

void TfrmMain::StartWatchingAnswer() {
  FaxWindow().ReceiveAnswer();
  answer_timer_->start();
}

void TfrmMain::StopWatchingAnswer() {
  answer_timer_->stop();
  if (fax_window_) fax_window_->StopWatching();
  // A desk that serves the firm takes the queue's next call once the answer's wait is over.
  if (firm_timer_) QTimer::singleShot(0, this, &TfrmMain::FirmWake);
}

TfrmHistory& TfrmMain::HistoryWindow() {
  // Opened afresh, so that it lists the lookups made since it was last open.
  if (!history_window_) {
    history_window_ = new TfrmHistory(this, session_.History());
    history_window_->setAttribute(Qt::WA_DeleteOnClose);
    // Beside this window where there is room, whole on the screen as the fax window is.
    PlaceBeside(*history_window_, *this);
    connect(history_window_, &QDialog::finished, this, [this] {
      history_window_ = nullptr;
      // What the history could not do while it was open is told once it has gone.
      Guarded([this] { session_.Lookups().TellNotices(); });
    });
  }
  history_window_->show();
  history_window_->raise();
  history_window_->activateWindow();
  return *history_window_;
}

void TfrmMain::Historik1Click() {
  Guarded([this] {
    HistoryWindow();
    session_.Lookups().TellNotices();
  });
}

void TfrmMain::ppnafrrasvaret1Click() {
  Guarded([this] {
    if (!known_answer_) return;
    HistoryWindow().OpenLookupById(*known_answer_);
    session_.Lookups().TellNotices();
  });
}

void TfrmMain::Avsluta1Click() {
  Guarded([this] { close(); });
}

void TfrmMain::Om1Click() {
  Guarded([this] {
    if (QDialog* dialog = Made(about_box_, make_about_box_)) dialog->exec();
  });
}

void TfrmMain::keyPressEvent(QKeyEvent* event) {
  // Enter presses the focused button, or else the call button, as in a dialog.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    auto* focused = qobject_cast<QPushButton*>(focusWidget());
    QPushButton* button = focused ? focused : ui_->RingUpp;
    if (button->isEnabled()) button->click();
    event->accept();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

void TfrmMain::SetEntryReadOnly(bool read_only) {
  ui_->Regnr->setReadOnly(read_only);
}

void TfrmMain::FocusEntryAndSelectAll() {
  ui_->Regnr->setFocus();
  ui_->Regnr->selectAll();
}

void TfrmMain::SetClearEnabled(bool enabled) {
  ui_->Rensa->setEnabled(enabled);
}

void TfrmMain::SetCallButtonCaption(std::string_view caption) {
  ui_->RingUpp->setText(ToQString(caption));
}

void TfrmMain::StartTimer() {
  Timer1->start();
}

void TfrmMain::StopTimer() {
  Timer1->stop();
}

int TfrmMain::ProgressPosition() const {
  return ui_->ProgressBar1->value();
}

void TfrmMain::SetProgressPosition(int position) {
  ui_->ProgressBar1->setValue(position);
  // The bar redraws itself only once a change is as wide as a style's chunk, several seconds here;
  // drawn on every tick, it advances smoothly.
  ui_->ProgressBar1->update();
}

void TfrmMain::WatchPort(int fd) {
  StopWatchingPort();
  if (fd < 0) {
    // Windows' port has no descriptor: it is asked often enough that an answer shows at once.
    port_poll_ = new QTimer(this);
    connect(port_poll_, &QTimer::timeout, this, &TfrmMain::PortReadable);
    port_poll_->start(std::chrono::milliseconds(50));
    return;
  }
  port_notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(port_notifier_, &QSocketNotifier::activated, this, &TfrmMain::PortReadable);
}

void TfrmMain::StopWatchingPort() {
  if (port_poll_) {
    port_poll_->stop();
    port_poll_->deleteLater();
    port_poll_ = nullptr;
  }
  if (!port_notifier_) return;
  // Off at once, before the port's descriptor closes; deleted later, as this may run inside the
  // notifier's own signal.
  port_notifier_->setEnabled(false);
  port_notifier_->deleteLater();
  port_notifier_ = nullptr;
}

}  // namespace pelmora::ui
