// Under a real window manager: where the frames of the windows end up, and what the window
// manager may do to them.

#include <QTest>

#include <gtest/gtest.h>

#include "ui/about_box.h"
#include "ui/main_window.h"
#include "ui/settings_dialog.h"
#include "ui_test_support.h"

namespace pelmora::ui {
namespace {

using testing_support::WindowTest;

// The window manager frames a window some time after it is shown.
bool Framed(const QWidget& window) {
  return window.isVisible() && window.frameGeometry() != window.geometry();
}

class WindowManagerTest : public WindowTest {};

TEST_F(WindowManagerTest, TheSettingsFrameLiesOnTheMainWindowsFromTheFirstShowingOn) {
  WriteIni("[Config]\r\nFaxNr=08123456\r\n");
  TfrmMain main(ini_);
  main.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Framed(main); }, 10000));
  TfrmSettings dialog(main);
  for (const QPoint shift : {QPoint(0, 0), QPoint(60, 40)}) {
    main.move(main.pos() + shift);
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.frameGeometry().topLeft() == main.pos(); }));
    dialog.open();
    const bool placed = QTest::qWaitFor([&] {
      return Framed(dialog) && dialog.frameGeometry().topLeft() == main.frameGeometry().topLeft();
    });
    EXPECT_TRUE(placed) << "dialog frame at " << dialog.frameGeometry().x() << ","
                        << dialog.frameGeometry().y() << ", main window's at "
                        << main.frameGeometry().x() << "," << main.frameGeometry().y();
    dialog.reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }));
  }
  EXPECT_TRUE(boxes_.shown.empty());
}

class NoLinks : public LinkOpener {
 public:
  void Open(const QString&) override {}
};

TEST_F(WindowManagerTest, TheAboutBoxGoesToTheMainWindowAndWillNotStayMinimised) {
  WriteIni("[Config]\r\nFaxNr=08123456\r\n");
  TfrmMain main(ini_);
  NoLinks links;
  TAboutBox box(main, links);
  main.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Framed(main); }, 10000));
  box.open();
  const bool placed = QTest::qWaitFor([&] {
    return Framed(box) && box.frameGeometry().topLeft() == main.frameGeometry().topLeft();
  });
  EXPECT_TRUE(placed) << "box frame at " << box.frameGeometry().x() << ","
                      << box.frameGeometry().y();
  box.setWindowState(box.windowState() | Qt::WindowMinimized);
  EXPECT_TRUE(QTest::qWaitFor([&] { return box.isVisible() && !box.isMinimized(); }));
  box.accept();
  EXPECT_TRUE(boxes_.shown.empty());
}

}  // namespace
}  // namespace pelmora::ui
