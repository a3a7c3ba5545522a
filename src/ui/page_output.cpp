/*
 * Reads fax pages into images and puts them on a label, into a PDF or on a printer. Both outputs
 * run PaintPages over a painter already begun on the device, and differ in how the next sheet is
 * started. An empty list writes no file and starts no print job. A painter that cannot begin, move
 * to a new sheet or finish ends in an Error.
 */
#include "ui/page_output.h"

#include <QLabel>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPixmap>
#include <QPrinter>

#include "fax/fax_pages.h"
#include "platform/errors.h"
#include "ui/text.h"

namespace pelmora::ui {
namespace {

// The densities across and down differ, so each side has its own divisor: 1728 x 2156 dots give
// about 8.47 x 11 inches.
QPageSize SheetOf(const QImage& page) {
  return QPageSize(QSizeF(page.width() / kPageDotsPerInchX, page.height() / kPageDotsPerInchY),
                   QPageSize::Inch);
}

// Draws `page` whole into `room`, keeping its proportions, centred.
void DrawWhole(QPainter& painter, const QRect& room, const QImage& page) {
  QSize size = page.size();
  // A 1000 x 2000 page in an 800 x 800 room becomes 400 x 800, with 200 left free on either side.
  size.scale(room.size(), Qt::KeepAspectRatio);
  const QRect target(room.topLeft() + QPoint((room.width() - size.width()) / 2,
                                             (room.height() - size.height()) / 2),
                     size);
  painter.drawImage(target, page);
}

// Paints each page on a sheet of its own; `next_sheet` moves on, true when it could.
template <typename NextSheet>
bool PaintPages(QPainter& painter, QPagedPaintDevice& device, const std::vector<QImage>& pages,
                NextSheet&& next_sheet) {
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // begin() has already opened the first sheet; asking for one here too would leave a blank
    // sheet in front.
    if (i > 0 && !next_sheet(pages[i])) return false;
    // Worked out again for each page, since next_sheet may have changed the sheet's size.
    const int resolution = painter.device()->logicalDpiX();
    DrawWhole(painter, device.pageLayout().paintRectPixels(resolution), pages[i]);
  }
  return painter.end();
}

}  // namespace

QImage LoadPage(const std::string& path) {
  QImage image;
  const std::string bitmap = PageBitmap(path);
  // Bytes that do not parse as PBM leave the image null.
  image.loadFromData(reinterpret_cast<const uchar*>(bitmap.data()), static_cast<int>(bitmap.size()),
                     "PBM");
  return image;
}

void ShowFitted(QLabel& label, const QImage& page) {
  const QSize room = label.contentsRect().size();
  // With no room the label keeps what it shows.
  if (room.isEmpty()) return;
  label.setPixmap(
      QPixmap::fromImage(page.convertToFormat(QImage::Format_Grayscale8)
                             .scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void SavePagesAsPdf(const QString& path, const std::vector<QImage>& pages) {
  if (pages.empty()) return;
  QPdfWriter pdf(path);
  pdf.setCreator(QStringLiteral("Pelmora"));
  pdf.setResolution(static_cast<int>(kPageDotsPerInchX));
  // Without margins the paint rectangle is the whole sheet.
  pdf.setPageMargins(QMarginsF());
  pdf.setPageSize(SheetOf(pages.front()));
  QPainter painter;
  const bool saved =
      painter.begin(&pdf) && PaintPages(painter, pdf, pages, [&pdf](const QImage& page) {
        // A sheet's size is taken before it starts.
        pdf.setPageSize(SheetOf(page));
        return pdf.newPage();
      });
  if (!saved) throw Error("Sidorna kunde inte sparas i " + ToCp1252(path));
}

void PrintPages(QPrinter& printer, const std::vector<QImage>& pages) {
  if (pages.empty()) return;
  QPainter painter;
  if (!painter.begin(&printer)) throw Error("Utskriften kunde inte startas");
  const bool printed =
      PaintPages(painter, printer, pages, [&printer](const QImage&) { return printer.newPage(); });
  if (!printed) throw Error("Utskriften kunde inte slutf\xF6ras");
}

}  // namespace pelmora::ui
