#pragma once
// The application's style: the one Qt chose, with pictures read only when they are drawn.

#include <QProxyStyle>

namespace pelmora::ui {

// The application's style as Qt chose it, with the pictures its menu bar asks for when it is made
// read only when first drawn. Reading one from a file makes Qt's image reader load every
// image-format plugin installed, a few milliseconds and their libraries at each start, for the
// menu bar's overflow arrow, which shows only on a window too narrow for its menus.
class StyleWithPicturesReadWhenDrawn : public QProxyStyle {
 public:
  explicit StyleWithPicturesReadWhenDrawn(const QString& style);

  QIcon standardIcon(StandardPixmap which, const QStyleOption* option = nullptr,
                     const QWidget* widget = nullptr) const override;
};

}  // namespace pelmora::ui
