#include "platform/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace pelmora {
namespace {

TEST(OsErrorTest, TranslatesErrnoToWindowsCodes) {
  struct Row {
    int errno_value;
    int in_use;
    int opening;
  };
  const Row rows[] = {
      {ENOENT, 2, 2},
      {ENOTDIR, 3, 3},
      {EMFILE, 4, 4},
      {ENFILE, 4, 4},
      {EACCES, 5, 5},
      {EPERM, 5, 5},
      {EBUSY, 5, 5},
      {EWOULDBLOCK, 5, 5},
      {EAGAIN, 5, 5},
      {EISDIR, 5, 5},
      {ENXIO, 31, 2},
      {ENODEV, 31, 2},
      {EBADF, 6, 6},
      {ENOMEM, 8, 8},
      {EROFS, 19, 19},
      // A device that fails once open is not "File access denied"; one that fails to open has
      // no hardware behind it.
      {EIO, 31, 2},
      {EINVAL, 87, 87},
      {EPIPE, 109, 109},
      {ENOSPC, 112, 112},
      {ENAMETOOLONG, 206, 206},
      {ELOOP, 1921, 1921},
      {ETIMEDOUT, 1460, 1460},
      // Not known: a general device failure.
      {EPROTO, 31, 31},
      {EINTR, 31, 31},
      {0, 31, 31},
      {-1, 31, 31},
      {100000, 31, 31},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.errno_value);
    EXPECT_EQ(WindowsErrorCode(row.errno_value), row.in_use);
    EXPECT_EQ(WindowsErrorCode(row.errno_value, OsCallStage::kInUse), row.in_use);
    EXPECT_EQ(WindowsErrorCode(row.errno_value, OsCallStage::kOpening), row.opening);
  }
}

}  // namespace
}  // namespace pelmora
