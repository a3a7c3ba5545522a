#pragma once

#include <QMessageBox>
#include <memory>

#include "platform/message_box.h"

namespace pelmora::ui {

// Modal boxes with Qt's own "OK" and "Cancel" buttons, owned by the active window.
class QtMessageBoxes : public MessageBoxes {
 public:
  MessageAnswer Show(std::string_view caption, std::string_view text, MessageIcon icon,
                     MessageButtons buttons) override;
};

// The width a box needs for its caption to show whole in its title bar.
int CaptionRoom(const QWidget& box);

// The box Show runs, made but not yet shown.
std::unique_ptr<QMessageBox> MakeMessageBox(std::string_view caption, std::string_view text,
                                            MessageIcon icon, MessageButtons buttons,
                                            QWidget* parent);

}  // namespace pelmora::ui
