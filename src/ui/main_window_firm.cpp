// The main window's part in the firm's queue of calls: the choice to serve the firm, the queue's
// state in the status line and the call button, and the answer that came for this desk.
#include "ui/main_window.h"

#include <QSocketNotifier>
#include <QTimer>
#include <utility>

#include "platform/errors.h"
#include "settings/firm_settings.h"
#include "ui/application.h"
#include "ui/fax_window.h"
#include "ui/history_window.h"
#include "ui_main_window.h"

namespace pelmora::ui {

void TfrmMain::ShowFirmCaption() {
  if (session_.Call().Calling()) return;
  SetCallButtonCaption(session_.FirmWaiting() ? kCaptionCalling : kCaptionIdle);
}

void TfrmMain::FirmWake() {
  Guarded([this] { session_.FirmWake(); });
}

// Kept in the settings file; the queue's next call is taken at once when the choice is ticked.
void TfrmMain::RingthelafirmanClick(bool checked) {
  Guarded([this, checked] {
    if (!WriteServeFirm(session_.IniPath(), checked)) {
      ui_->Ringthelafirman1->setChecked(!checked);
      throw Error("Valet kunde inte sparas i " + session_.IniPath());
    }
    if (checked) QTimer::singleShot(0, this, &TfrmMain::FirmWake);
  });
}

void TfrmMain::ShowFirmStatus(std::string_view text) {
  known_answer_shown_ = false;
  SetStatusText(text);
  ShowFirmCaption();
}

void TfrmMain::ShowFirmAnswer(const HistoryLookup& lookup) {
  // Shown once per answer, in the fax window as if this desk's modem had received it; an answer
  // whose pages cannot be had here opens in the history window. Told again as the serving desk
  // reads the pages' text, the fax window takes the text in.
  if (firm_answer_shown_ == lookup.id) {
    if (fax_window_) {
      if (const std::optional<HistoryLookup> whole = session_.History().Get(lookup.id)) {
        fax_window_->ShowAnswerFromFirm(*whole);
      }
    }
    return;
  }
  firm_answer_shown_ = lookup.id;
  const std::optional<HistoryLookup> whole = session_.History().Get(lookup.id);
  if (whole && !whole->pages.empty() && !session_.Receiving()) {
    FaxWindow().ShowAnswerFromFirm(*whole);
  } else {
    HistoryWindow().OpenLookupById(lookup.id);
  }
}

void TfrmMain::WatchFirmQueue(int fd) {
  delete std::exchange(firm_notifier_, nullptr);
  if (fd < 0) return;
  firm_notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(firm_notifier_, &QSocketNotifier::activated, this, &TfrmMain::FirmWake);
}

}  // namespace pelmora::ui
