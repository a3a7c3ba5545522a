#pragma once
// Labels that are more than text to a screen reader: a status line read out whenever it changes,
// and a link that the keyboard reaches and opens.

#include <QLabel>

namespace pelmora::ui {

// A label whose text is a status: a screen reader is told of every change.
class StatusLabel : public QLabel {
  Q_OBJECT

 public:
  explicit StatusLabel(QWidget* parent = nullptr);

  // A text longer than the label is wide ends in "…" and shows whole as the label's tooltip (a
  // screen reader reads it whole); the label never widens its window.
  void SetStatus(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  QSize minimumSizeHint() const override;

 private:
  QString Shown() const;
};

// A label that works as a link: a click (the left button released over it, after being pressed on
// it) or Enter while it has the focus. It is drawn in the palette's link colour.
class ClickLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ClickLabel(QWidget* parent = nullptr);

  // What a click does; also the screen reader's way to follow the link.
  void Click() { Q_EMIT Clicked(); }

 Q_SIGNALS:
  void Clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

// Tells Qt's accessibility of the labels above; once, before any window is made.
void InstallLabelAccessibility();

}  // namespace pelmora::ui
