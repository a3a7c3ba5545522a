#pragma once
// Received fax pages in the windows: read from their files for view, shown whole in the room a
// label gives them, and put on paper or into a document, one sheet a page, each at its own size
// where the device lets it choose, scaled to the sheet where a printer's paper is given.

#include <QImage>
#include <QString>
#include <string>
#include <vector>

class QLabel;
class QPagedPaintDevice;
class QPrinter;

namespace pelmora::ui {

// A received page is shown at 204 x 196 dots per inch, the proportions of a fine fax page.
inline constexpr double kPageDotsPerInchX = 204.0;
inline constexpr double kPageDotsPerInchY = 196.0;

// The page in the fax file at `path`, made square enough to view; a null image when it cannot be
// read.
QImage LoadPage(const std::string& path);

// Shows `page` on `label`, zoomed to fit: the whole page in the space the label gives it.
void ShowFitted(QLabel& label, const QImage& page);

// Writes every page of `pages` into one PDF file at `path`, each sheet the size of its page.
// Raises Error when the file cannot be written.
void SavePagesAsPdf(const QString& path, const std::vector<QImage>& pages);

// Prints every page of `pages` on `printer`, each whole on its sheet, in the order given. Raises
// Error when the printer cannot be started.
void PrintPages(QPrinter& printer, const std::vector<QImage>& pages);

}  // namespace pelmora::ui
