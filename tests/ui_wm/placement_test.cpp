// Under a real window manager: where the frames of the windows end up, and what the window
// manager may do to them.

#include <QMessageBox>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "ui/about_box.h"
#include "ui/fax_window.h"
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
  TfrmMain main(session_);
  main.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Framed(main); }, 10000));
  TfrmSettings dialog(main, session_);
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
  TfrmMain main(session_);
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

// Minimised, a modal window would leave the window it blocks with nothing on screen to answer.
TEST_F(WindowManagerTest, NoModalWindowStaysMinimised) {
  WriteIni("[Config]\r\nFaxNr=08123456\r\n");
  TfrmMain main(session_);
  main.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Framed(main); }, 10000));
  TfrmSettings dialog(main, session_);
  QMessageBox box(QMessageBox::Critical, Application::Title(), QStringLiteral("File not found."),
                  QMessageBox::Ok, &main);
  for (QDialog* window : {static_cast<QDialog*>(&dialog), static_cast<QDialog*>(&box)}) {
    SCOPED_TRACE(window->metaObject()->className());
    window->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Framed(*window); }));
    window->setWindowState(window->windowState() | Qt::WindowMinimized);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->isVisible() && !window->isMinimized(); }));
    window->reject();
  }
}

// The receiver opens beside the main window, yet never past the screen's edge.
TEST_F(WindowManagerTest, TheFaxWindowOpensWholeOnTheScreen) {
  WriteIni("[Config]\r\nFaxNr=08123456\r\n");
  TfrmMain main(session_);
  main.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Framed(main); }, 10000));
  const QRect screen = main.screen()->availableGeometry();
  main.move(screen.right() - main.frameGeometry().width() - 10, screen.top());
  ASSERT_TRUE(QTest::qWaitFor([&] { return main.frameGeometry().left() > screen.center().x(); }));
  TfrmFax fax(main, session_);
  fax.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Framed(fax); }));
  EXPECT_TRUE(screen.contains(fax.frameGeometry()))
      << "frame " << fax.frameGeometry().x() << "," << fax.frameGeometry().y() << " "
      << fax.frameGeometry().width() << "x" << fax.frameGeometry().height();
  fax.close();
}

}  // namespace
}  // namespace pelmora::ui
