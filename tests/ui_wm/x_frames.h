#pragma once
// Where a window's frame lies as the X server has it, asked on a connection of our own, so that
// what Qt has not yet heard of (or heard of only halfway) does not count.

#include <xcb/xcb.h>

#include <QByteArray>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

namespace pelmora::ui::testing_support {

class XFrames {
 public:
  XFrames() : connection_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(connection_) == 0) {
      const QByteArray name = "_NET_FRAME_EXTENTS";
      const Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
          connection_,
          xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()),
                          name.constData()),
          nullptr));
      if (atom) frame_extents_ = atom->atom;
    }
  }
  ~XFrames() { xcb_disconnect(connection_); }
  XFrames(const XFrames&) = delete;
  XFrames& operator=(const XFrames&) = delete;

  bool Connected() const { return frame_extents_ != XCB_ATOM_NONE; }

  // The frame of `window` on the root window, once the window manager has framed it: it has
  // set the window's _NET_FRAME_EXTENTS and mapped it, which it does only after placing it.
  // Nothing before that.
  std::optional<QRect> Frame(const QWidget& window) const {
    const auto id = static_cast<xcb_window_t>(window.winId());
    const Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, id), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return std::nullopt;
    const Reply<xcb_get_property_reply_t> extents(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, id, frame_extents_, XCB_ATOM_CARDINAL, 0, 4),
        nullptr));
    if (!extents || extents->format != 32 || xcb_get_property_value_length(extents.get()) != 16) {
      return std::nullopt;
    }
    // Left, right, top, bottom.
    const auto* sides = static_cast<const std::uint32_t*>(xcb_get_property_value(extents.get()));
    const Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, id), nullptr));
    if (!geometry) return std::nullopt;
    const Reply<xcb_translate_coordinates_reply_t> place(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, id, geometry->root, 0, 0), nullptr));
    if (!place) return std::nullopt;
    const auto left = static_cast<int>(sides[0]);
    const auto right = static_cast<int>(sides[1]);
    const auto top = static_cast<int>(sides[2]);
    const auto bottom = static_cast<int>(sides[3]);
    return QRect(place->dst_x - left, place->dst_y - top, geometry->width + left + right,
                 geometry->height + top + bottom);
  }

 private:
  struct Free {
    void operator()(void* reply) const { std::free(reply); }
  };
  template <typename T>
  using Reply = std::unique_ptr<T, Free>;

  xcb_connection_t* connection_;
  xcb_atom_t frame_extents_ = XCB_ATOM_NONE;
};

}  // namespace pelmora::ui::testing_support
