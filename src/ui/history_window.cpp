/*
 * Shows the stored lookups in a list beside the pages and text of the one chosen. A change of row
 * runs LookupChosen, which reads the lookup from the store into open_; ShowLookup then resets the
 * page state and ShowCurrentPage draws from it. Paging, resizing and searching end in the same
 * drawing, so open_, current_ and images_ must agree before it runs.
 */
#include "ui/history_window.h"

#include <QHeaderView>

#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPixmap>

#include "fax/fax_receiver.h"
#include "ui/application.h"
#include "ui/history_model.h"
#include "ui/page_output.h"
#include "ui/text.h"
#include "ui_history_window.h"

namespace pelmora::ui {

TfrmHistory::TfrmHistory(QWidget* parent, HistoryStore& store)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::frmHistory>()),
      store_(store),
      model_(new HistoryModel(store, this)) {
  ui_->setupUi(this);
  ui_->grdLookups->setModel(model_);
  // The view makes its selection model in setModel, so the connection has to come after that call.
  connect(ui_->grdLookups->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { Guarded([&] { LookupChosen(current); }); });
  model_->SetSearch({});
  // Sized to the first screenful alone: measuring every row would read the whole history.
  ui_->grdLookups->resizeColumnsToContents();
  // The outcome, the one text of any length, takes the room the others leave, so that every
  // column, the page count last, is in sight at any width; a long outcome is cut short.
  QHeaderView* header = ui_->grdLookups->horizontalHeader();
  // Left on, this would stretch the last column too, and it would share the spare room with the
  // outcome.
  header->setStretchLastSection(false);
  header->setSectionResizeMode(HistoryModel::kOutcome, QHeaderView::Stretch);
  ui_->splLookup->setSizes({width() / 2, width() / 2});
  ShowLookup();
}

// Defined here, where Ui::frmHistory is a complete type, as destroying ui_ requires.
TfrmHistory::~TfrmHistory() = default;

void TfrmHistory::edtSearchChange() {
  Guarded([this] {
    // A model reset clears the selection without sending currentRowChanged, so LookupChosen does
    // not run; the open lookup is dropped and the pane redrawn here instead.
    open_.reset();
    model_->SetSearch(ui_->edtSearch->text());
    ShowLookup();
  });
}

void TfrmHistory::LookupChosen(const QModelIndex& current) {
  open_.reset();
  // Read again by id, so that the pane shows the lookup as the store has it now, not as it was
  // when its row was loaded.
  if (current.isValid()) open_ = store_.Get(model_->Lookup(current.row()).id);
  ShowLookup();
}

void TfrmHistory::ShowLookup() {
  // The images are kept by page number alone, so those of the previous lookup must go before a
  // page of this one is drawn.
  images_.clear();
  // -1 stands for no page, whether no lookup is open or the open one has none; the drawing and the
  // page buttons rely on it.
  current_ = open_ && !open_->pages.empty() ? 0 : -1;
  ui_->btnDelete->setEnabled(open_.has_value());
  if (!open_) {
    ui_->lblLookup->setText(QStringLiteral("Välj ett uppslag i listan."));
  } else {
    QString heading = ToQString(open_->registration) + QStringLiteral(", ") + LookupTime(*open_);
    if (!open_->outcome.empty()) heading += QStringLiteral(": ") + ToQString(open_->outcome);
    ui_->lblLookup->setText(heading);
  }
  ShowCurrentPage();
}

// Loads a page's image at its first showing and keeps it, so that resizing does not read the file
// again. A null image is kept too, so a failed load is not repeated until a lookup is opened anew.
// Needs an open lookup and an index within its pages.
const QImage& TfrmHistory::PageImage(int index) {
  const auto found = images_.find(index);
  if (found != images_.end()) return found->second;
  const HistoryPage& page = open_->pages[static_cast<std::size_t>(index)];
  return images_[index] = LoadPage(page.file);
}

void TfrmHistory::ShowCurrentPage() {
  const int pages = open_ ? static_cast<int>(open_->pages.size()) : 0;
  ui_->btnPrev->setEnabled(current_ > 0);
  ui_->btnNext->setEnabled(current_ >= 0 && current_ < pages - 1);
  ui_->imgPage->clear();
  ui_->txtPage->clear();
  ui_->txtPage->setPlaceholderText({});
  if (current_ < 0) {
    ui_->lblPageNo->setText(open_ ? QStringLiteral("Inga sidor") : QString());
    return;
  }
  ui_->lblPageNo->setText(QStringLiteral("Sida %1 av %2").arg(current_ + 1).arg(pages));
  const HistoryPage& page = open_->pages[static_cast<std::size_t>(current_)];
  // No text at all means the page is still unread; an empty text means it was read and nothing was
  // found.
  if (!page.text) {
    ui_->txtPage->setPlaceholderText(QStringLiteral("Sidans text har inte lästs ännu."));
  } else if (page.text->empty()) {
    ui_->txtPage->setPlaceholderText(QStringLiteral("Ingen text kunde läsas på sidan."));
  } else {
    ui_->txtPage->setPlainText(ToQString(*page.text));
  }

  const QString file = QString::fromStdString(page.file);
  // Checked at each drawing, ahead of the kept images, so a file that has gone is told of even
  // when its image was loaded earlier.
  if (!QFileInfo::exists(file)) {
    ui_->imgPage->setText(QStringLiteral("Sidfilen %1 finns inte längre.").arg(file));
    return;
  }
  const QImage& image = PageImage(current_);
  if (image.isNull()) {
    ui_->imgPage->setText(QStringLiteral("Sidfilen %1 kunde inte visas.").arg(file));
    return;
  }
  ShowFitted(*ui_->imgPage, image);
}

// The image is fitted to its label, so a new size needs a new drawing.
void TfrmHistory::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  Guarded([this] { ShowCurrentPage(); });
}

void TfrmHistory::btnPrevClick() {
  Guarded([this] {
    if (current_ > 0) --current_;
    ShowCurrentPage();
  });
}

void TfrmHistory::btnNextClick() {
  Guarded([this] {
    // With no pages current_ is -1 and the limit is also -1, so it stays put.
    if (open_ && current_ < static_cast<int>(open_->pages.size()) - 1) ++current_;
    ShowCurrentPage();
  });
}

void TfrmHistory::btnDeleteClick() {
  Guarded([this] {
    const QModelIndex current = ui_->grdLookups->selectionModel()->currentIndex();
    if (!open_ || !current.isValid()) return;
    const QString question = QStringLiteral("Ta bort uppslaget för %1 från %2 och dess faxsidor?")
                                 .arg(ToQString(open_->registration), LookupTime(*open_));
    if (Application::Boxes().Show(ToCp1252(Application::Title()), ToCp1252(question),
                                  MessageIcon::Question,
                                  MessageButtons::OkCancel) != MessageAnswer::Ok) {
      return;
    }
    // The store comes first: if it deletes nothing, the row stays in the list.
    if (!store_.Delete(open_->id)) return;
    // The next older lookup takes its place on view.
    const int row = current.row();
    // The row number is taken beforehand, as the index does not outlive the removal. Of five rows,
    // deleting row 1 leaves the former row 2 at 1; deleting row 4 gives min(4, 3), the new last
    // row.
    model_->RemoveRow(row);
    if (model_->rowCount() == 0) {
      open_.reset();
      ShowLookup();
    } else {
      ui_->grdLookups->setCurrentIndex(model_->index(std::min(row, model_->rowCount() - 1), 0));
    }
  });
}

void TfrmHistory::btnCloseClick() {
  Guarded([this] { reject(); });
}

}  // namespace pelmora::ui
