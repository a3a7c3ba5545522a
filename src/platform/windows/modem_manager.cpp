// ModemManager is a service of Linux desktops; Windows has none, so nothing probes a modem behind
// the program's back there.
#include "platform/modem_manager.h"

namespace pelmora {

bool ModemManagerRunning(const std::string& /*proc*/) {
  return false;
}

bool ModemManagerMayProbe(const std::string& /*device_path*/, const std::string& /*sys*/,
                          const std::string& /*udev_data*/) {
  return false;
}

}  // namespace pelmora
