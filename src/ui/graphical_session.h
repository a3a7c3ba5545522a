#pragma once
// Whether the program has a graphical session to show its windows in. Qt without one ends the
// program with a message about reinstalling it; the user is told what is really missing instead.

namespace pelmora::ui {

// The message for a start without a graphical session, in Swedish, UTF-8, with its line end.
const char* NoGraphicalSessionText();

// The exit status of a start without one.
inline constexpr int kNoGraphicalSession = 1;

// Whether the environment names a display (X11's DISPLAY, WAYLAND_DISPLAY) or a Qt platform of
// the user's choice (QT_QPA_PLATFORM, such as offscreen). Asked before the first window.
bool GraphicalSessionNamed();

// For its lifetime, Qt's fatal end (as when the named display does not answer, say a DISPLAY left
// from a session that has ended) prints the same message and exits with the same status. Held
// while the application object starts.
class DisplayFailureTold {
 public:
  DisplayFailureTold();
  ~DisplayFailureTold();
  DisplayFailureTold(const DisplayFailureTold&) = delete;
  DisplayFailureTold& operator=(const DisplayFailureTold&) = delete;
};

}  // namespace pelmora::ui
