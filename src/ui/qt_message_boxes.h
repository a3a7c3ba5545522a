#pragma once

#include "platform/message_box.h"

namespace pelmora::ui {

// Modal boxes with Qt's own "OK" and "Cancel" buttons, owned by the active window.
class QtMessageBoxes : public MessageBoxes {
 public:
  MessageAnswer Show(std::string_view caption, std::string_view text, MessageIcon icon,
                     MessageButtons buttons) override;
};

}  // namespace pelmora::ui
