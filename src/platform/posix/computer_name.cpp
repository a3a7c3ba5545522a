/*
 * Gives the machine's host name in code page 1252, or empty when gethostname fails.
 */
#include "platform/computer_name.h"

#include <unistd.h>

#include "platform/cp1252.h"

namespace pelmora {

std::string ComputerName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return Utf8ToCp1252(name);
}

}  // namespace pelmora
