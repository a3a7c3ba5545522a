#include "ui/page_output.h"

#include <QFile>
#include <QPrinter>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "temp_folder.h"

namespace pelmora::ui {
namespace {

// A page of `width` x `height` dots, white with a black band, as a fax page looks to the eye.
QImage Page(int width, int height) {
  QImage page(width, height, QImage::Format_Mono);
  page.fill(1);
  for (int y = height / 3; y < height / 3 + 20; ++y) {
    for (int x = 0; x < width; ++x) page.setPixel(x, y, 0);
  }
  return page;
}

struct PdfSheets {
  int count = 0;
  std::vector<QString> media_boxes;
};

// The sheets of a PDF as its page objects declare them.
PdfSheets ReadSheets(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QString pdf = QString::fromLatin1(file.readAll());
  PdfSheets sheets;
  static const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
  static const QRegularExpression box(QStringLiteral("/MediaBox\\s*\\[([^\\]]*)\\]"));
  for (auto it = page.globalMatch(pdf); it.hasNext(); it.next()) ++sheets.count;
  for (auto it = box.globalMatch(pdf); it.hasNext();) {
    sheets.media_boxes.push_back(it.next().captured(1).simplified());
  }
  return sheets;
}

TEST(PageOutputTest, OnePdfHoldsEveryPageAtItsOwnSize) {
  test_support::TempFolder folder;
  const QString path = QString::fromStdString(folder.File("svar.pdf"));
  // A4-like at fine resolution, then a short page.
  SavePagesAsPdf(path, {Page(1728, 2292), Page(1728, 1000)});
  const PdfSheets sheets = ReadSheets(path);
  ASSERT_EQ(2, sheets.count);
  ASSERT_EQ(2u, sheets.media_boxes.size());
  // 1728 dots at 204 dpi is 8.47 in, 609.9 pt wide; the heights differ as the pages do.
  EXPECT_NE(sheets.media_boxes[0], sheets.media_boxes[1]);
  for (const QString& media_box : sheets.media_boxes) {
    const QStringList numbers = media_box.split(' ');
    ASSERT_EQ(4, numbers.size()) << media_box.toStdString();
    EXPECT_NEAR(609.9, numbers[2].toDouble(), 1.0) << media_box.toStdString();
  }
}

TEST(PageOutputTest, AFileThatCannotBeWrittenIsAnError) {
  test_support::TempFolder folder;
  const QString path = QString::fromStdString(folder.File("no/such/folder/svar.pdf"));
  EXPECT_THROW(SavePagesAsPdf(path, {Page(100, 100)}), Error);
}

TEST(PageOutputTest, PrintingGivesASheetForEachPage) {
  test_support::TempFolder folder;
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  const QString path = QString::fromStdString(folder.File("utskrift.pdf"));
  printer.setOutputFileName(path);
  PrintPages(printer, {Page(1728, 2292), Page(1728, 2292), Page(1728, 1100)});
  EXPECT_EQ(3, ReadSheets(path).count);
}

}  // namespace
}  // namespace pelmora::ui
