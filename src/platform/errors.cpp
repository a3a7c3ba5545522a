/*
 * Turns I/O error codes into the text their exception carries, and ends messages with a full stop
 * for display.
 */
#include "platform/errors.h"

namespace pelmora {

std::string InOutErrorMessage(int code) {
  switch (code) {
    case 2:
      return "File not found";
    case 3:
      return "Invalid filename";
    case 4:
      return "Too many open files";
    case 5:
      return "File access denied";
    case 100:
      return "Read beyond end of file";
    case 101:
      return "Disk full";
    case 106:
      return "Invalid numeric input";
    default:
      return "I/O error " + std::to_string(code);
  }
}

InOutError::InOutError(int code) : Error(InOutErrorMessage(code)), code_(code) {}

std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  // Without the cast, where char is signed, a last byte such as 0xE9 would compare as negative and
  // get no full stop.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text.push_back('.');
  return text;
}

}  // namespace pelmora
