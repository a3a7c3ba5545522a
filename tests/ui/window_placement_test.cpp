#include "ui/window_placement.h"

#include <QMargins>
#include <QRect>
#include <optional>

#include <gtest/gtest.h>

namespace pelmora::ui {
namespace {

// The frame the window manager of the window tests draws: a 20-pixel title bar, a 1-pixel border
// and a 5-pixel handle below.
const QMargins kTitled(1, 20, 1, 5);

struct PlacementCase {
  const char* name;
  QRect available;
  QRect beside;  // the main window's frame
  QSize wanted;
  std::optional<QMargins> frame;
  QRect inside;  // worked out by hand from the frame's corner
};

TEST(WindowPlacementTest, TheFrameGoesBesideWhereThereIsRoomAndStaysOnTheScreen) {
  const PlacementCase cases[] = {
      // Frame at 100 + 300 + 7 = 407, level with the main window's top.
      {"room to the right", QRect(0, 0, 1024, 768), QRect(100, 100, 300, 150), QSize(420, 560),
       kTitled, QRect(408, 120, 420, 560)},
      // 1024 - 422 = 602: pushed left over the main window, its title bar at the top.
      {"main window at the right edge", QRect(0, 0, 1024, 768), QRect(714, 0, 299, 153),
       QSize(420, 560), kTitled, QRect(603, 20, 420, 560)},
      // 768 - 585 = 183.
      {"main window low down", QRect(0, 0, 1024, 768), QRect(100, 600, 300, 150), QSize(420, 560),
       kTitled, QRect(408, 203, 420, 560)},
      {"main window above the available area", QRect(0, 30, 1024, 738), QRect(50, 0, 300, 150),
       QSize(420, 560), kTitled, QRect(358, 50, 420, 560)},
      // Frame 400 x 300 exactly: the inside loses what the frame takes.
      {"screen smaller than the window", QRect(0, 0, 400, 300), QRect(0, 0, 200, 100),
       QSize(420, 560), kTitled, QRect(1, 20, 398, 275)},
      {"second screen to the right", QRect(1024, 0, 1280, 1024), QRect(1100, 50, 300, 150),
       QSize(420, 560), kTitled, QRect(1408, 70, 420, 560)},
      // 40 on every side: the frame is 500 x 640, at 1024 - 500 = 524.
      {"frame not known yet", QRect(0, 0, 1024, 768), QRect(714, 0, 299, 153), QSize(420, 560),
       std::nullopt, QRect(564, 40, 420, 560)},
      {"frame not known, screen small", QRect(0, 0, 400, 300), QRect(0, 0, 200, 100),
       QSize(420, 560), std::nullopt, QRect(40, 40, 320, 220)},
      {"no frame at all", QRect(0, 0, 1024, 768), QRect(714, 0, 299, 153), QSize(420, 560),
       QMargins(), QRect(604, 0, 420, 560)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.inside, PlaceWindowBeside(c.available, c.beside, c.wanted, c.frame));
  }
}

// Wherever the main window stands, even partly off the screen, the whole frame is on it.
TEST(WindowPlacementTest, NoMainWindowPositionPutsTheFrameOffTheScreen) {
  const QRect available(0, 24, 1024, 744);
  const QSize main_size(299, 153);
  for (int x = -300; x <= 1100; x += 37) {
    for (int y = -200; y <= 900; y += 41) {
      const QRect beside(QPoint(x, y), main_size);
      const QRect inside = PlaceWindowBeside(available, beside, QSize(420, 560), kTitled);
      const QRect frame = inside.marginsAdded(kTitled);
      ASSERT_TRUE(available.contains(frame)) << "main window at " << x << "," << y;
      ASSERT_EQ(QSize(420, 560), inside.size());
      const bool room_beside = beside.right() + 8 >= available.left() &&
                               beside.right() + 8 + frame.width() <= available.right() + 1;
      if (room_beside) {
        ASSERT_EQ(beside.right() + 8, frame.left()) << "main window at " << x << "," << y;
      }
    }
  }
}

TEST(WindowPlacementTest, FrameMarginsOnlyOfAFramedWindow) {
  EXPECT_EQ(kTitled, FrameMargins(QRect(562, 20, 438, 585), QRect(563, 40, 436, 560)));
  EXPECT_EQ(std::nullopt, FrameMargins(QRect(563, 40, 436, 560), QRect(563, 40, 436, 560)));
  // Qt's geometry from before the frame came, against the frame: no margins to trust.
  EXPECT_EQ(std::nullopt, FrameMargins(QRect(562, 20, 438, 585), QRect(0, 0, 436, 560)));
}

}  // namespace
}  // namespace pelmora::ui
