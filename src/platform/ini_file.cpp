/*
 * Layers typed settings access over one ProfilePass. Integers and booleans are converted to and
 * from text here, and end up in ReadString() and WriteString(), so the buffer limit and the write
 * error apply to them as well.
 */
#include "platform/ini_file.h"

#include "platform/cp1252.h"
#include "platform/errors.h"
#include "platform/int_conversion.h"

namespace pelmora {

namespace {
constexpr std::size_t kReadBufferSize = 2048;
}  // namespace

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
  return pass_.Read(section, key, fallback, kReadBufferSize);
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                                  std::int32_t fallback) const {
  return StrToIntDef(ReadString(section, key, ""), fallback);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
  // Any non-zero number counts as true, so a stored 2 or -1 does too.
  return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

void IniFile::WriteString(std::string_view section, std::string_view key,
                          std::string_view value) const {
  // Write() also refuses a name or value holding a line break or NUL, so that raises the same
  // error as a failed file write.
  if (!pass_.Write(section, key, value)) {
    // File names are UTF-8 here; messages are Windows-1252 like all text of the program.
    throw IniWriteError("Unable to write to " + Utf8ToCp1252(path_));
  }
}

void IniFile::WriteInteger(std::string_view section, std::string_view key,
                           std::int32_t value) const {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) const {
  WriteString(section, key, value ? "1" : "0");
}

}  // namespace pelmora
