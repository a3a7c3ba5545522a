/*
 * Puts a known program's name into the fixed refusal, before its full stop.
 */
#include "platform/line_lock.h"

namespace pelmora {

std::string PortHeldByProgramText(std::string_view program) {
  std::string text(kPortHeldByOtherProgram);
  if (!program.empty()) text.insert(text.size() - 1, " (" + std::string(program) + ")");
  return text;
}

}  // namespace pelmora
