#pragma once
// What may be typed or pasted into an entry field: one line of text that Windows-1252 can carry,
// since the settings file and the modem line are in that code page.

#include <QValidator>

namespace pelmora::ui {

class TextValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& position) const override;
};

}  // namespace pelmora::ui
