/*
 * Builds the modem command that dials a call, with commas between the tone groups as pauses, then
 * puts the dial prefix and line end around it.
 */
#include "call/dial_command.h"

#include <algorithm>

namespace pelmora {

std::string PauseRun(std::int32_t pause_units) {
  // Tested before the cast, since a negative count would become a huge size.
  if (pause_units <= 0) return {};
  return std::string(static_cast<std::size_t>(std::min(pause_units, kMaxPauseUnits)), ',');
}

std::string BuildDialString(std::string_view registry_number, std::string_view fax_number,
                            std::int32_t pause_units, std::string_view reg_code) {
  // With one pause unit, registry R, code C and fax F give "R,,,1,#,C#,1,F#,1,".
  const std::string pause = PauseRun(pause_units);
  std::string dial;
  dial.append(registry_number).append(",,").append(pause);
  dial.append("1").append(pause).append("#").append(pause);
  dial.append(reg_code).append("#").append(pause);
  dial.append("1").append(pause);
  dial.append(fax_number).append("#").append(pause);
  dial.append("1,");
  return dial;
}

std::string CommandLine(std::string_view dial_string) {
  std::string line = "ATDT";
  line.append(dial_string).append("\r\n");
  return line;
}

}  // namespace pelmora
