/*
 * Gives the computer's NetBIOS name, or an empty string when Windows refuses it.
 */
#include "platform/computer_name.h"

#include <windows.h>

namespace pelmora {

std::string ComputerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  if (!GetComputerNameA(name, &size)) return {};
  return std::string(name, size);
}

}  // namespace pelmora
