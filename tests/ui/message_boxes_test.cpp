#include "ui/qt_message_boxes.h"

#include <QAccessible>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace pelmora::ui {
namespace {

// The boxes the program shows, from the shortest text up; none is left running.
TEST(QtMessageBoxesTest, WideEnoughForTheCaptionAndReadAsADialogWithItsText) {
  const struct {
    const char* caption;
    const char* text;
    MessageIcon icon;
    MessageButtons buttons;
  } boxes[] = {
      {"Pelmora", "File not found.", MessageIcon::Error, MessageButtons::Ok},
      {"Pelmora", "I/O error 103.", MessageIcon::Error, MessageButtons::Ok},
      {"Confirm", "\xC4r du S\xE4ker?", MessageIcon::Question, MessageButtons::OkCancel},
  };
  for (const auto& b : boxes) {
    SCOPED_TRACE(b.text);
    const auto box = MakeMessageBox(b.caption, b.text, b.icon, b.buttons, nullptr);
    box->show();  // sizes it; shown without its own event loop, so nothing waits on it
    EXPECT_GE(box->width(), CaptionRoom(*box));
    EXPECT_EQ(QString::fromLatin1(b.caption), box->windowTitle());

    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(box.get());
    EXPECT_TRUE(reader->role() == QAccessible::AlertMessage ||
                reader->role() == QAccessible::Dialog);
    EXPECT_EQ(QString::fromLatin1(b.caption), reader->text(QAccessible::Name));
    EXPECT_EQ(box->text(), reader->text(QAccessible::Description));
    box->hide();
  }
}

// Asked before paying for an answer again: Enter and Escape both keep the call from being made.
TEST(QtMessageBoxesTest, YesNoLeansOnNo) {
  const auto box = MakeMessageBox("Pelmora", "ABC123 slogs upp i dag. Ringa igen?",
                                  MessageIcon::Question, MessageButtons::YesNo, nullptr);
  ASSERT_NE(nullptr, box->button(QMessageBox::Yes));
  ASSERT_NE(nullptr, box->button(QMessageBox::No));
  EXPECT_EQ(nullptr, box->button(QMessageBox::Ok));
  EXPECT_EQ(box->button(QMessageBox::No), static_cast<QAbstractButton*>(box->defaultButton()));
  EXPECT_EQ(box->button(QMessageBox::No), box->escapeButton());
}

}  // namespace
}  // namespace pelmora::ui
