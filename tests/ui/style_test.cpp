// The style hands out the menu bar's pictures unread: drawn, they are the style's own; opening the
// main window, its icon included, reads no picture through Qt's image-format plugins.

#include "ui/style.h"

#include <QApplication>
#include <QFile>
#include <QMenuBar>

#include "main_window_fixture.h"

namespace pelmora::ui {
namespace {

using testing_support::MainWindowTest;

TEST(StyleTest, TheMenuBarsArrowsAreTheStylesOwnWhenDrawn) {
  auto* style = qobject_cast<QProxyStyle*>(QApplication::style());
  ASSERT_NE(style, nullptr);
  for (const QStyle::StandardPixmap which :
       {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton}) {
    const QIcon ours = style->standardIcon(which);
    const QIcon own = style->baseStyle()->standardIcon(which);
    ASSERT_FALSE(ours.isNull());
    EXPECT_EQ(ours.availableSizes(), own.availableSizes());
    EXPECT_EQ(ours.pixmap(16).toImage(), own.pixmap(16).toImage());
    EXPECT_FALSE(ours.pixmap(16).isNull());
  }
}

#ifdef Q_OS_LINUX
TEST_F(MainWindowTest, OpeningLoadsNoImageFormatPlugin) {
  WriteCallableIni();
  Open();
  ASSERT_NE(window_->findChild<QMenuBar*>(), nullptr);
  EXPECT_FALSE(QApplication::windowIcon().pixmap(32).isNull());
  QFile maps(QStringLiteral("/proc/self/maps"));
  ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
  EXPECT_FALSE(maps.readAll().contains("/imageformats/"));
}
#endif

}  // namespace
}  // namespace pelmora::ui
