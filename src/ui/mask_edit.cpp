#include "ui/mask_edit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include "platform/errors.h"
#include "ui/application.h"
#include "ui/text_validator.h"

namespace pelmora::ui {
namespace {

// Entering the field, or leaving it, means the focus moving between it and another control of the
// window. The focus that goes and comes back with the window or a menu leaves the edit going on.
bool MovesBetweenControls(Qt::FocusReason reason) {
  return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

}  // namespace

MaskEdit::MaskEdit(QWidget* parent) : QLineEdit(parent) {
  setValidator(new TextValidator(this));
  connect(this, &QLineEdit::textChanged, this, &MaskEdit::TextMayHaveChanged);
  connect(this, &QLineEdit::textEdited, this, [this] { modified_ = true; });
}

void MaskEdit::setEditMask(const QString& mask) {
  edit_mask_ = mask;
  QString qt_mask;
  places_.clear();
  for (QChar c : mask.section(QLatin1Char(';'), 0, 0)) {
    switch (c.unicode()) {
      case '>':
        qt_mask += c;
        continue;
      case 'L':
        qt_mask += QLatin1Char('A');
        break;
      case '9':
        qt_mask += QLatin1Char('0');
        break;
      default:  // '#'
        qt_mask += QLatin1Char('#');
        break;
    }
    places_ += c;
  }
  setInputMask(qt_mask + QStringLiteral("; "));
  setMaxLength(static_cast<int>(places_.size()));
  last_text_ = saved_text_ = Text();
}

bool MaskEdit::Accepts(int place, QChar c) const {
  if (place < 0 || place >= places_.size()) return false;
  switch (places_[place].unicode()) {
    case 'L':
      return c.isLetter();
    case '9':
      return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    default:  // '#'
      return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') ||
             c == QLatin1Char('-') || c == QLatin1Char(' ');
  }
}

void MaskEdit::SetText(const QString& text) {
  setText(text);
  modified_ = false;
  saved_text_ = Text();
  // Left at the end, past the last place, every key would only beep.
  setCursorPosition(0);
  TextMayHaveChanged();
}

int MaskEdit::FirstBlankRequiredPlace() const {
  const QString text = Text();
  for (int place = 0; place < places_.size() && place < text.size(); ++place) {
    if (places_[place] == QLatin1Char('L') && text[place] == QLatin1Char(' ')) return place;
  }
  return -1;
}

void MaskEdit::TextMayHaveChanged() {
  const QString text = Text();
  if (text == last_text_) return;
  last_text_ = text;
  Q_EMIT Changed();
}

void MaskEdit::focusInEvent(QFocusEvent* event) {
  const Qt::FocusReason reason = event->reason();
  // The focus taken back after a refused exit is no entering either.
  if (MovesBetweenControls(reason) && !reentering_) saved_text_ = Text();
  reentering_ = false;
  QLineEdit::focusInEvent(event);
  // Entered by keyboard, the whole text is selected, so typing replaces it; a click places the
  // cursor instead.
  if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
      reason == Qt::ShortcutFocusReason) {
    selectAll();
  }
}

void MaskEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // Only leaving for another control of the window counts: not a menu opening or another window
  // coming to the front.
  if (!MovesBetweenControls(event->reason()) || refusing_) return;
  if (!modified_ || isReadOnly()) return;
  const int place = FirstBlankRequiredPlace();
  if (place >= 0) Refuse(place);
}

void MaskEdit::Refuse(int place) {
  QApplication::beep();
  reentering_ = true;
  // The click or key that took the focus away must not act as well (a click on Rensa would clear
  // the field): until the refusal has been shown, the window's other controls get no input.
  refusing_ = true;
  qApp->installEventFilter(this);
  // The focus is still moving; take it back once it has arrived.
  QMetaObject::invokeMethod(
      this,
      [this, place] {
        setFocus(Qt::OtherFocusReason);
        setCursorPosition(place);
        Guarded([] { throw Error("Invalid input value.  Use escape key to abandon changes"); });
        qApp->removeEventFilter(this);
        refusing_ = false;
      },
      Qt::QueuedConnection);
}

bool MaskEdit::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut: {
      // The refusal box is a window of its own and takes its input as usual.
      const auto* widget = qobject_cast<const QWidget*>(watched);
      return widget && widget != this && widget->window() == window();
    }
    default:
      return QLineEdit::eventFilter(watched, event);
  }
}

void MaskEdit::keyPressEvent(QKeyEvent* event) {
  // Read-only during a call: the text being dialled stays as it is.
  if (event->key() == Qt::Key_Escape && modified_ && !isReadOnly()) {
    SetText(saved_text_);
    event->accept();
    return;
  }
  // A character that the place under the cursor does not take is refused, rather than carried
  // on to a later place that would take it.
  const QString typed = event->text();
  if (typed.size() == 1 && typed[0].isPrint() &&
      (event->modifiers() & (Qt::AltModifier | Qt::MetaModifier))) {
    event->ignore();  // a mnemonic or shortcut for the window, not a character
    return;
  }
  if (!isReadOnly() && typed.size() == 1 && typed[0].isPrint()) {
    const int place = hasSelectedText() ? selectionStart() : cursorPosition();
    if (!Accepts(place, typed[0])) {
      QApplication::beep();
      event->accept();
      return;
    }
  }
  QLineEdit::keyPressEvent(event);
}

int MaskEdit::FirstPlaceAfterText() const {
  const QString text = Text();
  int place = static_cast<int>(text.size());
  while (place > 0 && text[place - 1] == QLatin1Char(' ')) --place;
  return place;
}

void MaskEdit::mousePressEvent(QMouseEvent* event) {
  QLineEdit::mousePressEvent(event);
  // The blank places are narrow: a click in the empty part of the field lands past them all, where
  // nothing can be typed. Put the cursor where typing goes on instead.
  if (!hasSelectedText() && cursorPosition() > FirstPlaceAfterText()) {
    setCursorPosition(FirstPlaceAfterText());
  }
}

}  // namespace pelmora::ui
