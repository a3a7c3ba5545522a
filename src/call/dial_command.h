#pragma once
// The modem's dial command for one call: the registry's number, then, with pauses between the
// groups, the menu tones, the registration code and the fax number.

#include <cstdint>
#include <string>
#include <string_view>

namespace pelmora {

// `pause_units` commas; none when it is 0 or negative.
std::string PauseRun(std::int32_t pause_units);

// Nothing in the numbers or the code is checked or removed: it goes to the modem as it stands.
std::string BuildDialString(std::string_view registry_number, std::string_view fax_number,
                            std::int32_t pause_units, std::string_view reg_code);

// "ATDT" + dial string + CR LF.
std::string CommandLine(std::string_view dial_string);

}  // namespace pelmora
