/*
 * Closes the held descriptor, either ignoring a failure or returning its errno.
 */
#include "platform/unique_fd.h"

#include <unistd.h>

#include <cerrno>

namespace pelmora {

void UniqueFd::Reset(int fd) noexcept {
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

int UniqueFd::Close() noexcept {
  const int fd = Release();
  if (fd < 0 || ::close(fd) == 0) return 0;
  // Linux frees the descriptor even when interrupted; a retry could close another's.
  return errno == EINTR ? 0 : errno;
}

}  // namespace pelmora
