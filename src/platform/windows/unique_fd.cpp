// On Windows a descriptor is the C runtime's (_open, _pipe); the core's Windows layer keeps its
// devices as handles and holds none, but the owner stays correct for whatever does.
#include "platform/unique_fd.h"

#include <io.h>

#include <cerrno>

namespace pelmora {

void UniqueFd::Reset(int fd) noexcept {
  if (fd_ >= 0 && fd_ != fd) ::_close(fd_);
  fd_ = fd;
}

int UniqueFd::Close() noexcept {
  const int fd = Release();
  if (fd < 0 || ::_close(fd) == 0) return 0;
  return errno;
}

}  // namespace pelmora
