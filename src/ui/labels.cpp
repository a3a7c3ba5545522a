/*
 * Gives two labels their drawing, input handling and accessible roles. Qt asks the installed
 * factory for an accessible object, and the factory picks one by the label's class name. A status
 * line keeps its whole text and shortens it only while painting, so the tooltip and the screen
 * reader still get all of it. On a link, the mouse, Enter and the accessible press action all end
 * in the same Click.
 */
#include "ui/labels.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace pelmora::ui {
namespace {

// Qt tells of a label's new text as a change of its name; as a status, that change is read out
// even though the focus is elsewhere.
class StatusAccessible : public QAccessibleWidget {
 public:
  explicit StatusAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StatusBar) {}

  QString text(QAccessible::Text t) const override {
    // A name set on the widget itself goes first; the base class returns it.
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
      return static_cast<const QLabel*>(widget())->text();
    }
    return QAccessibleWidget::text(t);
  }
};

class LinkAccessible : public QAccessibleWidget {
 public:
  explicit LinkAccessible(ClickLabel* label) : QAccessibleWidget(label, QAccessible::Link) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) return Label()->text();
    return QAccessibleWidget::text(t);
  }

  QStringList actionNames() const override {
    return QStringList(pressAction()) + QAccessibleWidget::actionNames();
  }

  void doAction(const QString& action) override {
    if (action == pressAction()) {
      Label()->Click();
      return;
    }
    QAccessibleWidget::doAction(action);
  }

 private:
  ClickLabel* Label() const { return static_cast<ClickLabel*>(widget()); }
};

// Qt asks with the object's own class name, then with those of its base classes, so a subclass
// gets its parent's interface. Null leaves the object to other factories. Qt owns what is
// returned.
QAccessibleInterface* LabelInterfaces(const QString& class_name, QObject* object) {
  if (class_name == QLatin1String(StatusLabel::staticMetaObject.className())) {
    return new StatusAccessible(static_cast<StatusLabel*>(object));
  }
  if (class_name == QLatin1String(ClickLabel::staticMetaObject.className())) {
    return new LinkAccessible(static_cast<ClickLabel*>(object));
  }
  return nullptr;
}

}  // namespace

void InstallLabelAccessibility() {
  QAccessible::installFactory(LabelInterfaces);
}

StatusLabel::StatusLabel(QWidget* parent) : QLabel(parent) {
  // The layout disregards the text's width; the vertical policy stays as it was.
  setSizePolicy(QSizePolicy::Ignored, sizePolicy().verticalPolicy());
}

QSize StatusLabel::minimumSizeHint() const {
  return {0, QLabel::minimumSizeHint().height()};
}

void StatusLabel::SetStatus(const QString& text) {
  setText(text);
  // Text that fits comes back from Shown unchanged, which clears the tooltip.
  setToolTip(Shown() == text ? QString() : text);
}

QString StatusLabel::Shown() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void StatusLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  // A new width can change whether the text fits, so the tooltip is worked out again.
  SetStatus(text());
}

void StatusLabel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  // QLabel's own painting is not called, since it would draw the unshortened text.
  style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(),
                        isEnabled(), Shown(), foregroundRole());
}

ClickLabel::ClickLabel(QWidget* parent) : QLabel(parent) {
  setFocusPolicy(Qt::StrongFocus);
  // Readable in any colour scheme, where a fixed blue may not be.
  setForegroundRole(QPalette::Link);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // The release goes to the label that had the press, so only where it ends up is checked.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    Click();
  }
}

void ClickLabel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    Click();
    // Accepted, the key goes no further: a parent such as TfrmMain presses a button on Enter.
    event->accept();
    return;
  }
  QLabel::keyPressEvent(event);
}

void ClickLabel::paintEvent(QPaintEvent* event) {
  // The text is painted first, so that the focus frame lies on top.
  QLabel::paintEvent(event);
  if (!hasFocus()) return;
  QPainter painter(this);
  QStyleOptionFocusRect option;
  option.initFrom(this);
  style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

}  // namespace pelmora::ui
