// Windows keeps no owner, group and mode on a COM port that a user could act on: a port it refuses
// is held by another program, and the run time's words alone have said so since the first version.
#include "platform/port_advice.h"

#include "platform/errors.h"

namespace pelmora {

std::string DeviceRightAdvice(const std::string& /*path*/) {
  return "Be en administrat\xF6r ge dig r\xE4tten till den.";
}

std::string PortFailureText(std::string_view /*port*/, const std::string& /*device*/, int code) {
  return InOutErrorMessage(code);
}

}  // namespace pelmora
