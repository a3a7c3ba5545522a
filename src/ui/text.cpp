/*
 * Converts text between Windows-1252 bytes and Qt's strings, going by way of UTF-32 in both
 * directions.
 */
#include "ui/text.h"

#include "platform/cp1252.h"

namespace pelmora::ui {

QString ToQString(std::string_view cp1252) {
  const std::u32string text = DecodeCp1252(cp1252);
  return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToCp1252(const QString& text) {
  return EncodeCp1252(text.toStdU32String());
}

}  // namespace pelmora::ui
