#pragma once
// Received fax pages put on paper or into a document: one sheet a page, each at its own size where
// the device lets it choose, scaled to the sheet where a printer's paper is given.

#include <QImage>
#include <QString>
#include <vector>

class QPagedPaintDevice;
class QPrinter;

namespace pelmora::ui {

// A received page is 204 x 196 dots per inch once efix has made it square enough to view.
inline constexpr double kPageDotsPerInchX = 204.0;
inline constexpr double kPageDotsPerInchY = 196.0;

// Writes every page of `pages` into one PDF file at `path`, each sheet the size of its page.
// Raises Error when the file cannot be written.
void SavePagesAsPdf(const QString& path, const std::vector<QImage>& pages);

// Prints every page of `pages` on `printer`, each whole on its sheet, in the order given. Raises
// Error when the printer cannot be started.
void PrintPages(QPrinter& printer, const std::vector<QImage>& pages);

}  // namespace pelmora::ui
