/*
 * Works out where a window goes beside another and puts it there. PlaceBeside gathers the screen's
 * free area, the neighbour's frame and its margins; PlaceWindowBeside settles the size first,
 * since the limits for the position depend on it.
 */
#include "ui/window_placement.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace pelmora::ui {
namespace {

// Between the two frames, so that their edges do not run together.
constexpr int kGap = 7;

}  // namespace

QRect PlaceWindowBeside(const QRect& available, const QRect& beside, QSize wanted,
                        std::optional<QMargins> frame) {
  const QMargins margins =
      frame.value_or(QMargins(kFrameAllowance, kFrameAllowance, kFrameAllowance, kFrameAllowance));
  // At least 1 by 1, even where the margins alone fill the screen.
  const QSize room = available.marginsRemoved(margins).size().expandedTo(QSize(1, 1));
  const QSize inside = wanted.boundedTo(room);
  const QSize outside = inside.grownBy(margins);
  // QRect's right() is its last column, hence the + 1.
  const int left = std::clamp(beside.right() + 1 + kGap, available.left(),
                              std::max(available.left(), available.right() + 1 - outside.width()));
  // The max keeps clamp's upper limit from falling below its lower one, which clamp does not
  // allow. With 1080 rows from 0 and a frame 600 high, top is at most 480.
  const int top = std::clamp(beside.top(), available.top(),
                             std::max(available.top(), available.bottom() + 1 - outside.height()));
  return QRect(QPoint(left + margins.left(), top + margins.top()), inside);
}

std::optional<QMargins> FrameMargins(const QRect& frame_geometry, const QRect& geometry) {
  // A frame that does not enclose the inside would give negative margins, so it counts as unknown
  // too.
  if (frame_geometry == geometry || !frame_geometry.contains(geometry)) return std::nullopt;
  return QMargins(geometry.left() - frame_geometry.left(), geometry.top() - frame_geometry.top(),
                  frame_geometry.right() - geometry.right(),
                  frame_geometry.bottom() - geometry.bottom());
}

void PlaceBeside(QWidget& window, const QWidget& beside) {
  const QScreen* screen = beside.screen();
  if (screen == nullptr) return;
  window.setGeometry(PlaceWindowBeside(screen->availableGeometry(), beside.frameGeometry(),
                                       window.size().expandedTo(window.minimumSizeHint()),
                                       FrameMargins(beside.frameGeometry(), beside.geometry())));
}

}  // namespace pelmora::ui
