#include "ui/text_validator.h"

#include "platform/cp1252.h"

namespace pelmora::ui {

QValidator::State TextValidator::validate(QString& input, int&) const {
  for (char32_t cp : input.toStdU32String()) {
    unsigned char byte = 0;
    // Control characters (a pasted line break above all) have no place in a one-line value.
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || !UnicodeToCp1252(cp, byte)) return Invalid;
  }
  return Acceptable;
}

}  // namespace pelmora::ui
