#pragma once
// Who in this program has the modem's port: a call of the main window or the fax receiver. One
// modem serves both, so each asks here before it takes the line and says so when the other has it.

#include <string_view>

namespace pelmora {

enum class PortHolder { kNone, kCall, kFaxReceiver };

// Windows-1252 texts of the refusals.
inline constexpr std::string_view kPortHeldByCall = "Porten anv\xE4nds av ett samtal.";
inline constexpr std::string_view kPortHeldByFaxReceiver = "Porten anv\xE4nds av faxmottagningen.";

PortHolder CurrentPortHolder();

// Takes the port for `holder` when no one else has it; answers whether it now has it.
bool TakePort(PortHolder holder);

// Lets the port go, when `holder` is the one that has it.
void ReleasePort(PortHolder holder);

// The refusal to show when `holder` has the port, or empty when no one has it.
std::string_view PortHeldMessage(PortHolder holder);

}  // namespace pelmora
