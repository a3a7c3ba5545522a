// Under a real window manager: where the frames of the windows end up, and what the window
// manager may do to them.

#include <QAction>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ui/about_box.h"
#include "ui/fax_window.h"
#include "ui/history_window.h"
#include "ui/main_window.h"
#include "ui/settings_dialog.h"
#include "ui_test_support.h"
#include "x_frames.h"

namespace pelmora::ui {
namespace {

using testing_support::WindowTest;
using testing_support::XFrames;

std::string Shown(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
         "x" + std::to_string(r.height());
}

class WindowManagerTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(x_.Connected());
  }

  // Where the window manager has put the window's frame, once it has framed it; nothing before.
  // Read from the server: Qt hears of the frame in steps, and what it says of it meanwhile (the
  // inside at 0,0, a frame of 1 x 1) is not where the frame is.
  std::optional<QRect> FrameOf(const QWidget& window) const {
    if (!window.isVisible()) return std::nullopt;
    return x_.Frame(window);
  }

  // The main window framed and settled: Qt, which the windows placed beside it ask, says the same
  // of its frame as the server.
  bool Settled(const QWidget& main) const {
    const std::optional<QRect> frame = FrameOf(main);
    return frame && *frame == main.frameGeometry();
  }

  // Moves the main window's frame to `corner` and waits until it is there.
  void MoveMain(QWidget& main, QPoint corner) const {
    main.move(corner);
    ASSERT_TRUE(QTest::qWaitFor([&] {
      return Settled(main) && FrameOf(main)->topLeft() == corner;
    })) << "main window's frame at "
        << (FrameOf(main) ? Shown(*FrameOf(main)) : "none");
  }

  // The frame of `window` lies on the main window's, corner on corner.
  bool OnMain(const QWidget& window, const QWidget& main) const {
    const std::optional<QRect> frame = FrameOf(window);
    const std::optional<QRect> main_frame = FrameOf(main);
    return frame && main_frame && frame->topLeft() == main_frame->topLeft();
  }

  XFrames x_;
};

TEST_F(WindowManagerTest, TheSettingsFrameLiesOnTheMainWindowsFromTheFirstShowingOn) {
  WriteIni("[Config]\r\nFaxNr=08123456\r\n");
  TfrmMain main(session_);
  main.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Settled(main); }, 10000));
  TfrmSettings dialog(main, session_);
  const QPoint first = FrameOf(main)->topLeft();
  for (const QPoint corner : {first, first + QPoint(60, 40)}) {
    MoveMain(main, corner);
    dialog.open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return OnMain(dialog, main); }))
        << "dialog frame at " << (FrameOf(dialog) ? Shown(*FrameOf(dialog)) : "none")
        << ", main window's at " << Shown(*FrameOf(main));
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
  ASSERT_TRUE(QTest::qWaitFor([&] { return Settled(main); }, 10000));
  box.open();
  EXPECT_TRUE(QTest::qWaitFor([&] { return OnMain(box, main); }))
      << "box frame at " << (FrameOf(box) ? Shown(*FrameOf(box)) : "none");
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
  ASSERT_TRUE(QTest::qWaitFor([&] { return Settled(main); }, 10000));
  TfrmSettings dialog(main, session_);
  QMessageBox box(QMessageBox::Critical, Application::Title(), QStringLiteral("File not found."),
                  QMessageBox::Ok, &main);
  for (QDialog* window : {static_cast<QDialog*>(&dialog), static_cast<QDialog*>(&box)}) {
    SCOPED_TRACE(window->metaObject()->className());
    window->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return FrameOf(*window).has_value(); }));
    window->setWindowState(window->windowState() | Qt::WindowMinimized);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->isVisible() && !window->isMinimized(); }));
    window->reject();
  }
}

// The receiver and the history open beside the main window, yet never past the screen's edge.
TEST_F(WindowManagerTest, TheFaxAndHistoryWindowsOpenWholeOnTheScreen) {
  WriteIni("[Config]\r\nFaxNr=08123456\r\n");
  TfrmMain main(session_);
  main.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Settled(main); }, 10000));
  const QRect screen = main.screen()->availableGeometry();
  const QSize main_size = FrameOf(main)->size();
  const struct {
    const char* name;
    QPoint main_at;
    bool room_beside;
  } cases[] = {
      {"main window at the top right",
       {screen.right() - main_size.width() - 10, screen.top()},
       false},
      {"main window at the top left", {screen.left() + 10, screen.top() + 10}, true},
      {"main window at the bottom left",
       {screen.left(), screen.bottom() + 1 - main_size.height()},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MoveMain(main, c.main_at);
    TfrmFax fax(main, session_);
    fax.show();
    std::optional<QRect> frame;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (frame = FrameOf(fax)).has_value(); }));
    EXPECT_TRUE(screen.contains(*frame)) << "frame " << Shown(*frame);
    if (c.room_beside) {
      EXPECT_EQ(FrameOf(main)->right() + 8, frame->left()) << "frame " << Shown(*frame);
    }
    fax.close();

    main.findChild<QAction*>("Historik1")->trigger();
    auto* history = main.findChild<TfrmHistory*>();
    ASSERT_NE(nullptr, history);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (frame = FrameOf(*history)).has_value(); }));
    EXPECT_TRUE(screen.contains(*frame)) << "history frame " << Shown(*frame);
    history->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.findChild<TfrmHistory*>() == nullptr; }));
  }
}

}  // namespace
}  // namespace pelmora::ui
