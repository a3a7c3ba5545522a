#pragma once
// What the whole program shares: its title, its font, its message boxes and the central error box
// that shows every error a handler raises.

#include <QString>
#include <exception>

#include "platform/message_box.h"

class QApplication;

namespace pelmora::ui {

class Application {
 public:
  // Title, font and icon; call once, right after the QApplication exists.
  static void Initialize(QApplication& app);

  static QString Title();
  // The file version; Linux has no version resource to carry it.
  static QString Version();

  // The message boxes every window uses. Tests put their own in place.
  static MessageBoxes& Boxes();
  static void SetBoxes(MessageBoxes* boxes);

  // The central error box: caption the title, the message with its full stop, the error icon, OK.
  static void ShowException(const std::exception& error);
};

// Runs a handler at the point where Qt calls it. An error it raises stops the handler where it
// was and goes to the central error box, so no exception ever crosses Qt's own code.
template <typename Handler>
void Guarded(Handler&& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    Application::ShowException(error);
  }
}

}  // namespace pelmora::ui
