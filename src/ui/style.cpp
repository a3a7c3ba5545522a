/*
 * A proxy style that puts off loading the two tool bar extension pictures. standardIcon returns an
 * icon whose engine holds just the base style and the picture's id; the first drawing or measuring
 * goes through Read, which fetches the real icon and keeps it for later calls. Other requests go
 * straight to QProxyStyle.
 */
#include "ui/style.h"

#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <optional>

namespace pelmora::ui {
namespace {

// An icon of the style's, asked of it when first drawn or measured.
class IconReadWhenDrawn : public QIconEngine {
 public:
  IconReadWhenDrawn(QStyle* style, QStyle::StandardPixmap which) : style_(style), which_(which) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    Read().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Read().pixmap(size, mode, state);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                       qreal scale) override {
    return Read().pixmap(size, scale, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Read().actualSize(size, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return Read().availableSizes(mode, state);
  }
  // Asked when a button is laid out: the style's icons are pictures, never empty.
  bool isNull() override { return false; }
  QString key() const override { return QStringLiteral("IconReadWhenDrawn"); }
  // The copy starts unread and asks the style for itself.
  QIconEngine* clone() const override { return new IconReadWhenDrawn(style_, which_); }

 private:
  const QIcon& Read() {
    // The optional tells "not asked yet" from an empty icon, so an empty answer is kept too. A
    // style already destroyed gives an empty icon.
    if (!read_) read_ = style_ ? style_->standardIcon(which_) : QIcon();
    return *read_;
  }

  // Goes null when the style is destroyed, as an icon may outlive it.
  QPointer<QStyle> style_;
  QStyle::StandardPixmap which_;
  std::optional<QIcon> read_;
};

}  // namespace

StyleWithPicturesReadWhenDrawn::StyleWithPicturesReadWhenDrawn(const QString& style)
    : QProxyStyle(style) {}

QIcon StyleWithPicturesReadWhenDrawn::standardIcon(StandardPixmap which, const QStyleOption* option,
                                                   const QWidget* widget) const {
  if ((which == SP_ToolBarHorizontalExtensionButton ||
       which == SP_ToolBarVerticalExtensionButton) &&
      option == nullptr) {
    // The engine asks the base style, not this one, whose answer would be another deferred icon,
    // without end. The QIcon owns the engine.
    return QIcon(new IconReadWhenDrawn(baseStyle(), which));
  }
  return QProxyStyle::standardIcon(which, option, widget);
}

}  // namespace pelmora::ui
