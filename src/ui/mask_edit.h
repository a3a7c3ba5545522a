#pragma once
// An entry field with an edit mask: a fixed number of places, each taking a given kind of
// character, a blank in every place not filled. Its text is always the full width.
//
// Mask characters: '>' turns the letters that follow to upper case, 'L' a letter (required),
// '9' a digit (may stay blank), '#' a digit, '+' or '-' (may stay blank). The mask is followed by
// ";1; " as the settings forms write it: the blank character is a space.

#include <QLineEdit>
#include <QString>

namespace pelmora::ui {

class MaskEdit : public QLineEdit {
  Q_OBJECT
  Q_PROPERTY(QString editMask READ editMask WRITE setEditMask)

 public:
  explicit MaskEdit(QWidget* parent = nullptr);

  QString editMask() const { return edit_mask_; }
  void setEditMask(const QString& mask);

  // The text with a blank in every unfilled place.
  QString Text() const { return displayText(); }
  // Sets the text as the program does: no edit, the text Escape goes back to, and the cursor on
  // the first place.
  void SetText(const QString& text);

  // The first required place still blank, or -1.
  int FirstBlankRequiredPlace() const;

 Q_SIGNALS:
  // Every real change of the text, typed or set.
  void Changed();

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void TextMayHaveChanged();
  void Refuse(int place);
  bool Accepts(int place, QChar c) const;
  int FirstPlaceAfterText() const;

  QString edit_mask_;
  QString places_;      // the mask character of each place
  QString last_text_;   // to tell a real change from a repeated one
  QString saved_text_;  // what Escape puts back
  bool modified_ = false;
  bool reentering_ = false;  // focus came back after a refused exit: keep saved_text_
  bool refusing_ = false;    // a refused exit not yet shown: the window's other controls wait
};

}  // namespace pelmora::ui
