#include "platform/os_error.h"

#include <cerrno>

namespace pelmora {
namespace {

constexpr int kGeneralFailure = 31;

struct Translation {
  int errno_value;
  int in_use;
  int opening;
};

// EAGAIN is the same number as EWOULDBLOCK here; one row serves both.
static_assert(EAGAIN == EWOULDBLOCK);

constexpr Translation kTranslations[] = {
    {ENOENT, 2, 2},
    {ENOTDIR, 3, 3},
    {EMFILE, 4, 4},
    {ENFILE, 4, 4},
    {EACCES, 5, 5},
    {EPERM, 5, 5},
    {EBUSY, 5, 5},        // another program holds the port in exclusive mode
    {EWOULDBLOCK, 5, 5},  // another program holds the port's lock
    {EISDIR, 5, 5},
    {ENXIO, kGeneralFailure, 2},  // at open: a node with no device (or a FIFO nobody reads)
    {ENODEV, kGeneralFailure, 2},
    {EBADF, 6, 6},
    {ENOMEM, 8, 8},
    {EROFS, 19, 19},
    {EIO, kGeneralFailure, 2},  // at open: no hardware; later: the device failed or went away
    {EINVAL, 87, 87},
    {EPIPE, 109, 109},
    {ENOSPC, 112, 112},
    {ENAMETOOLONG, 206, 206},
    {ELOOP, 1921, 1921},
    {ETIMEDOUT, 1460, 1460},
};

}  // namespace

int WindowsErrorCode(int errno_value, OsCallStage stage) {
  for (const Translation& t : kTranslations) {
    if (t.errno_value == errno_value) return stage == OsCallStage::kOpening ? t.opening : t.in_use;
  }
  return kGeneralFailure;
}

WriteFailure ClassifyWriteFailure(int system_error) {
  switch (system_error) {
    case ENOSPC:
    case EDQUOT:
      return WriteFailure::kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
      return WriteFailure::kNoRight;
    default:
      return WriteFailure::kOther;
  }
}

}  // namespace pelmora
