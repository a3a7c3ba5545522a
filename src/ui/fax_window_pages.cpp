// The fax window's pages: the page on view with its text, paging through them, copying the text,
// and saving or printing them.
#include "ui/fax_window.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPrintDialog>
#include <QPrinter>

#include "platform/errors.h"
#include "ui/application.h"
#include "ui/page_output.h"
#include "ui/text.h"
#include "ui_fax_window.h"

namespace pelmora::ui {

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

}  // namespace pelmora::ui
