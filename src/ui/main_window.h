#pragma once
// The main window: the registration entry, its code, the call button and the menu. It shows the
// session's keypad code and its call, and opens the dialogs and the fax window on the session.

#include <QMainWindow>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "call/call_control.h"
#include "firm_calls/firm_call_view.h"
#include "session/session.h"
#include "ui/notification_channel.h"

class QDialog;
class QSocketNotifier;
class QTimer;

namespace pelmora::ui {
class TfrmFax;
class TfrmHistory;
class StatusLabel;
}  // namespace pelmora::ui

namespace Ui {
class frmMain;
}

namespace pelmora::ui {

class TfrmMain : public QMainWindow,
                 private CallControls,
                 private FaxAnswerView,
                 private FirmCallView {
  Q_OBJECT

 public:
  // Shows `session`'s call for as long as this window lives; the session must outlive it.
  explicit TfrmMain(Session& session, QWidget* parent = nullptr);
  ~TfrmMain() override;

  // Makes one of the dialogs the menu shows, as a child of this window. Each is made when it is
  // first wanted: the window comes up without building dialogs it may never show.
  using DialogMaker = std::function<QDialog*()>;
  void SetDialogs(DialogMaker settings_dialog, DialogMaker about_box);

  void setVisible(bool visible) override;

  // The bus whose notification service tells of an answer's arrival, instead of the session bus;
  // before the fax window is first made.
  void SetNotificationBus(NotificationChannel bus) { notification_bus_ = std::move(bus); }

 public Q_SLOTS:
  void Omvandla();
  void RensaClick();
  void RingUppClick();
  void Timer1Timer();
  void PortReadable();
  void Instllningar1Click();
  void Taemotfax1Click();
  void Svaretkommertilldethrmodemet1Click(bool checked);
  void Arkiv1Popup();
  void Historik1Click();
  void ppnafrrasvaret1Click();
  void Avsluta1Click();
  void Om1Click();
  void AnswerTimerTimer();
  void RingthelafirmanClick(bool checked);
  void FirmWake();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FormCreate();
  void FormShow();

  // CallControls
  void SetEntryReadOnly(bool read_only) override;
  void FocusEntryAndSelectAll() override;
  void SetClearEnabled(bool enabled) override;
  void SetCallButtonCaption(std::string_view caption) override;
  void StartTimer() override;
  void StopTimer() override;
  int ProgressPosition() const override;
  void SetProgressPosition(int position) override;
  void WatchPort(int fd) override;
  void StopWatchingPort() override;

  // FaxAnswerView
  void ShowAnswerStatus(std::string_view text) override;
  // The status line's text; the line is made the first time it says something.
  void SetStatusText(std::string_view text);
  void StartWatchingAnswer() override;
  void StopWatchingAnswer() override;
  // FirmCallView
  void ShowFirmStatus(std::string_view text) override;
  void ShowFirmAnswer(const HistoryLookup& lookup) override;
  void WatchFirmQueue(int fd) override;
  // Lägg På while this desk's request waits in the firm's queue, Ring Upp otherwise.
  void ShowFirmCaption();

  TfrmFax& FaxWindow();
  TfrmHistory& HistoryWindow();
  // What the history holds for a complete `entry`: told in the status line, and opened by
  // ppnafrrasvaret1. An entry the history does not know leaves the status line as it was, or tells
  // what keeps the shared history from its server.
  void ShowKnownAnswer(const std::string& entry, bool complete);
  // What keeps the shared history from its server, if anything, in the status line (at start and
  // at Ring Upp); "" and nothing shown when the history is not shared or nothing does.
  std::string HistoryTrouble();
  void ShowHistoryTrouble();
  // The dialog in `dialog`, made by `make` the first time; null when there is no maker.
  static QDialog* Made(QDialog*& dialog, const DialogMaker& make);

  std::unique_ptr<Ui::frmMain> ui_;
  QTimer* Timer1 = nullptr;
  QSocketNotifier* port_notifier_ = nullptr;  // the modem's answers during a call
  QTimer* port_poll_ = nullptr;  // the same, for a port with no descriptor to watch (Windows)
  DialogMaker make_settings_dialog_;
  DialogMaker make_about_box_;
  QDialog* settings_dialog_ = nullptr;     // made when first shown
  QDialog* about_box_ = nullptr;           // made when first shown
  TfrmFax* fax_window_ = nullptr;          // made when first opened
  TfrmHistory* history_window_ = nullptr;  // made anew each time it is opened
  QTimer* answer_timer_ = nullptr;         // the wait for the answer's limit
  StatusLabel* answer_status_ =
      nullptr;  // made with the status bar, the first time it says something
  std::optional<LookupId> known_answer_;  // the entry's last lookup, when the history has one
  bool known_answer_shown_ = false;       // the status line tells of it
  std::optional<NotificationChannel> notification_bus_;
  QSocketNotifier* firm_notifier_ = nullptr;  // the firm's queue telling of a change
  QTimer* firm_timer_ = nullptr;              // the queue's safety net
  std::optional<LookupId> firm_answer_shown_;
  Session& session_;
};

}  // namespace pelmora::ui
