#pragma once
// Where a window opens beside another, so that its whole frame, title bar included, lies on the
// screen. A pure rule on rectangles; the window applies what it answers.

#include <QMargins>
#include <QRect>
#include <QSize>
#include <optional>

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

// The frame a framed window has around its inside; nothing before a window manager has framed it
// (or where there is none).
std::optional<QMargins> FrameMargins(const QRect& frame_geometry, const QRect& geometry);

}  // namespace pelmora::ui
