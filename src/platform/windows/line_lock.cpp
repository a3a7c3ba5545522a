// The modem line's lock on Windows: the port is opened without sharing, which keeps every other
// program off it, so there is no lock file to make or remove.
#include "platform/line_lock.h"

namespace pelmora {

LineLock LockLine(const std::string& /*lock_folder*/, const std::string& /*device*/) {
  return {};
}

void UnlockLine(const std::vector<std::string>& /*paths*/) noexcept {}

bool LockFolderWritable(const std::string& /*folder*/) {
  return true;
}

}  // namespace pelmora
