#pragma once
// The modem's dial command for one call: the registry's number, then, with pauses between the
// groups, the menu tones, the registration code and the fax number.

#include <cstdint>
#include <string>
#include <string_view>

namespace pelmora {

// The most pause units a call uses. The dialog sets 1 to 3; a larger number can only come from an
// edited settings file. At 10 the pauses between two tone groups already last some 20 seconds at a
// modem's usual 2 seconds per comma, longer than a telephone menu waits for a key, and the seven
// pause runs then make the line at most 49 characters longer than the dialog's largest setting
// does. Without a limit, a damaged value could build a line of gigabytes.
inline constexpr std::int32_t kMaxPauseUnits = 10;

// `pause_units` commas, at most kMaxPauseUnits; none when it is 0 or negative.
std::string PauseRun(std::int32_t pause_units);

// Nothing in the numbers or the code is checked or removed: it goes to the modem as it stands.
std::string BuildDialString(std::string_view registry_number, std::string_view fax_number,
                            std::int32_t pause_units, std::string_view reg_code);

// "ATDT" + dial string + CR LF.
std::string CommandLine(std::string_view dial_string);

}  // namespace pelmora
