#pragma once
// The name of this computer, as a shared history records which desk made each lookup.

#include <string>

namespace pelmora {

// The system's name for this computer (its host name), Windows-1252; "" when it has none.
std::string ComputerName();

}  // namespace pelmora
