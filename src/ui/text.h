#pragma once
// The edge between the core's Windows-1252 bytes and Qt's Unicode.

#include <QString>
#include <string>
#include <string_view>

namespace pelmora::ui {

QString ToQString(std::string_view cp1252);
std::string ToCp1252(const QString& text);

}  // namespace pelmora::ui
