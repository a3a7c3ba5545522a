#include "ui/qt_message_boxes.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QStyle>

#include "ui/text.h"

namespace pelmora::ui {
namespace {

QMessageBox::Icon ToQt(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information:
      return QMessageBox::Information;
    case MessageIcon::Error:
      return QMessageBox::Critical;
    case MessageIcon::Question:
      return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

int CaptionRoom(const QWidget& box) {
  QFont bold = box.font();
  bold.setBold(true);
  return 2 * QFontMetrics(bold).horizontalAdvance(box.windowTitle()) +
         4 * box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box);
}

std::unique_ptr<QMessageBox> MakeMessageBox(std::string_view caption, std::string_view text,
                                            MessageIcon icon, MessageButtons buttons,
                                            QWidget* parent) {
  QMessageBox::StandardButtons qt_buttons = QMessageBox::Ok;
  QMessageBox::StandardButton default_button = QMessageBox::Ok;
  switch (buttons) {
    case MessageButtons::Ok:
      break;
    case MessageButtons::OkCancel:
      qt_buttons = QMessageBox::Ok | QMessageBox::Cancel;
      break;
    case MessageButtons::YesNo:
      // The careful answer is the one Enter gives.
      qt_buttons = QMessageBox::Yes | QMessageBox::No;
      default_button = QMessageBox::No;
      break;
  }
  auto box = std::make_unique<QMessageBox>(ToQt(icon), ToQString(caption), ToQString(text),
                                           qt_buttons, parent);
  box->setDefaultButton(default_button);
  if (buttons == MessageButtons::YesNo) box->setEscapeButton(QMessageBox::No);
  // A screen reader announcing the box reads its text with its caption.
  box->setAccessibleDescription(box->text());
  // The box sizes itself to its text; a short one would leave the title bar too narrow for the
  // caption beside the window's icon and buttons. Room for both: the caption twice as wide as in
  // our own bold font, as the window manager's title font is not ours to know, and a square the
  // height of a title bar for the icon and each button.
  if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
    grid->addItem(new QSpacerItem(CaptionRoom(*box), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
  return box;
}

MessageAnswer QtMessageBoxes::Show(std::string_view caption, std::string_view text,
                                   MessageIcon icon, MessageButtons buttons) {
  const auto box = MakeMessageBox(caption, text, icon, buttons, QApplication::activeWindow());
  const int answer = box->exec();
  return answer == QMessageBox::Ok || answer == QMessageBox::Yes ? MessageAnswer::Ok
                                                                 : MessageAnswer::Cancel;
}

}  // namespace pelmora::ui
