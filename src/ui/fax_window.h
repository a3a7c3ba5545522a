#pragma once
// The fax receiver: waits for the registry's call-back on the modem's port, answers it, shows how
// it goes and the pages that arrive with their text, and saves a page as PNG or PDF.
// Each page's text is read on a thread of its own; the window shows the page at once and its text
// when the reading is done.

#include <QDialog>
#include <QImage>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fax/fax_receiver.h"
#include "page_text/page_text.h"
#include "session/session.h"
#include "ui/notification_channel.h"

class QPrinter;
class QSocketNotifier;
class QTimer;

namespace Ui {
class frmFax;
}

namespace pelmora::ui {

class DesktopNotifier;

class TfrmFax : public QDialog, private FaxReceiverView {
  Q_OBJECT

 public:
  // Shows `session`'s reception for as long as this window lives, beside `main_window`; the port
  // and the fax number are read from the session's settings when reception starts. The arrival
  // of an answer is told through `notifications`.
  TfrmFax(QWidget& main_window, Session& session,
          NotificationChannel notifications = DefaultNotificationChannel());
  ~TfrmFax() override;

  // Opens the window and starts waiting for a call, unless a call has the port: then a box says
  // so and the window stays closed. Raises what starting the reception raises.
  void Receive();

  bool Receiving() const { return session_.Receiving(); }

  // Opens the window, without taking the focus, and waits for the registry's answer to the call
  // just ended, on the line the session has handed to the reception. Raises what starting the
  // reception raises.
  void ReceiveAnswer();
  // Stops watching the reception; the session stops it.
  void StopWatching();

  // Saves all pages into one PDF when `path` ends in ".pdf", otherwise the page on view as a PNG.
  // Raises Error.
  void SaveAs(const QString& path) const;
  // Prints all pages on `printer`. Raises Error.
  void Print(QPrinter& printer) const;

  // Shows the answer that another desk's modem received for this desk's request (`lookup`, with
  // its pages), as if this desk had received it, and tells of it as a desktop notification. A
  // reception under way keeps the window and the answer stays in the history. The pages' text is
  // read at that desk after the pages come: the same answer again, with more of it read, only
  // fills in the texts, shown or not.
  void ShowAnswerFromFirm(const HistoryLookup& lookup);

  int PageCount() const { return static_cast<int>(pages_.size()); }
  int CurrentPage() const { return current_; }  // 0-based; -1 with no pages
  const QImage& PageImage(int index) const { return pages_[static_cast<std::size_t>(index)].image; }
  const std::string& PageFile(int index) const {
    return pages_[static_cast<std::size_t>(index)].path;
  }

 public Q_SLOTS:
  void btnPrevClick();
  void btnNextClick();
  void btnSaveAsClick();
  void btnPrintClick();
  void chkReceiveAfterCallClick(bool checked);
  void btnCopyTextClick();
  void btnCloseClick();
  void reject() override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Page {
    std::string path;
    QImage image;
    bool reading = true;  // its text is being read
    QString text;
    QString note;  // why there is no text
  };

  // Shows the window empty and starts the reception on the line the session holds for it.
  void BeginReception();
  void NotifyAnswer();
  std::vector<QImage> PageImages() const;
  void OutputReady();
  void StopReceiving();
  void PlaceBeside(const QWidget& main_window);
  void ShowCurrentPage();
  void ShowPageText();
  void WatchReading(const PageReading& reading, const std::string& path);
  void PageTextRead(const PageText& result, const std::string& path);
  static void TakeFirmText(Page& page, const std::optional<std::string>& text);

  // FaxReceiverView
  void ShowState(std::string_view text) override;
  void ShowProgress(const FaxProgress& progress) override;
  void ShowPage(const std::string& path) override;
  void ShowFailure(std::string_view message) override;

  std::unique_ptr<Ui::frmFax> ui_;
  Session& session_;
  QSocketNotifier* notifier_ = nullptr;  // the reception has something to show
  QTimer* poll_ = nullptr;               // where there is no descriptor to watch (Windows)
  std::vector<Page> pages_;
  int current_ = -1;
  DesktopNotifier* desktop_notifier_ = nullptr;
  std::string answer_for_;    // the registration whose answer is received; empty for any fax
  LookupId firm_answer_ = 0;  // the answer from the firm's modem on view; 0 for none
};

}  // namespace pelmora::ui
