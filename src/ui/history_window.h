#pragma once
// The history window: the lookups made, newest first, a search over their registration numbers and
// the text of their pages, and one lookup's pages with their text. A lookup can be deleted, with
// its page files, after a question.

#include <QDialog>
#include <QImage>
#include <map>
#include <memory>
#include <optional>

#include "history/history_store.h"

class QModelIndex;

namespace Ui {
class frmHistory;
}

namespace pelmora::ui {

class HistoryModel;

class TfrmHistory : public QDialog {
  Q_OBJECT

 public:
  // Reads `store` as it opens and as the list is scrolled; the store outlives the window. What the
  // store cannot do it tells through its own notice.
  TfrmHistory(QWidget* parent, HistoryStore& store);
  ~TfrmHistory() override;

  // The lookup on view, with its pages; none before one is chosen.
  const std::optional<HistoryLookup>& OpenLookup() const { return open_; }
  int CurrentPage() const { return current_; }  // 0-based; -1 with no page on view

  // Shows the lookup `id` with its pages: the list narrowed to its number, the lookup chosen in it.
  void OpenLookupById(LookupId id);
  // Writes the whole history to the CSV file `path` (history_export.h); a failure is shown in a
  // box. True when the file was written whole.
  bool ExportTo(const QString& path);

 public Q_SLOTS:
  void edtSearchChange();
  void btnPrevClick();
  void btnNextClick();
  void btnDeleteClick();
  void btnCloseClick();
  void btnExportClick();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void LookupChosen(const QModelIndex& current);
  void ShowLookup();
  void ShowCurrentPage();
  const QImage& PageImage(int index);

  std::unique_ptr<Ui::frmHistory> ui_;
  HistoryStore& store_;
  HistoryModel* model_;
  std::optional<HistoryLookup> open_;
  std::map<int, QImage> images_;  // the open lookup's pages made into pictures, as they are viewed
  int current_ = -1;
};

}  // namespace pelmora::ui
