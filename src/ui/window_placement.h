#pragma once
// Where a window opens beside another, so that its whole frame, title bar included, lies on the
// screen. A pure rule on rectangles; the window applies what it answers.

#include <QMargins>
#include <QRect>
#include <QSize>
#include <optional>

class QWidget;

namespace pelmora::ui {

// Room left for a frame on every side while the window manager has not told how wide the frames
// it draws are: more than a usual title bar.
inline constexpr int kFrameAllowance = 40;

// The inside (client area) of a window that should open with its frame's top-left corner just
// right of `beside` (a frame) and level with its top, `wanted` large inside. The whole frame,
// the inside grown by `frame` (or by kFrameAllowance on every side when not known), stays within
// `available`: the window is made smaller where the screen is small, and moved left or up, over
// `beside` if need be, where there is no room beside it.
QRect PlaceWindowBeside(const QRect& available, const QRect& beside, QSize wanted,
                        std::optional<QMargins> frame);

// Places `window`, not yet shown, beside `beside` by the rule above: its inside is placed, leaving
// room for a frame like `beside`'s, which the same window manager drew. Before the manager has
// framed a window, Qt counts its frame as nothing and a place given to move() would become the
// inside's, the title bar going above it. The window is placed at the size its layout gives it
// when shown, so that it does not grow past the edge then.
void PlaceBeside(QWidget& window, const QWidget& beside);

// The frame a framed window has around its inside; nothing before a window manager has framed it
// (or where there is none).
std::optional<QMargins> FrameMargins(const QRect& frame_geometry, const QRect& geometry);

}  // namespace pelmora::ui
