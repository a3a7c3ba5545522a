// Windows' own error codes, narrowed to the ones the program reports, so that a failure gives the
// user the same message here as on Linux.
#include "platform/os_error.h"

#include <windows.h>

namespace pelmora {
namespace {

constexpr int kGeneralFailure = 31;

struct Translation {
  unsigned long system_error;
  int in_use;
  int opening;
};

constexpr Translation kTranslations[] = {
    {ERROR_FILE_NOT_FOUND, 2, 2},
    {ERROR_PATH_NOT_FOUND, 3, 3},
    {ERROR_INVALID_NAME, 3, 3},  // "COM1:" with its colon, a name no file may have
    {ERROR_TOO_MANY_OPEN_FILES, 4, 4},
    {ERROR_ACCESS_DENIED, 5, 5},      // another program has the port; a read-only file
    {ERROR_SHARING_VIOLATION, 5, 5},  // the port or file open elsewhere without sharing
    {ERROR_LOCK_VIOLATION, 5, 5},
    {ERROR_INVALID_HANDLE, 6, 6},
    {ERROR_NOT_ENOUGH_MEMORY, 8, 8},
    {ERROR_OUTOFMEMORY, 8, 8},
    {ERROR_WRITE_PROTECT, 19, 19},
    // At open: a port name with no device behind it, as a device node without hardware is on
    // Linux; later: the device failed or went away.
    {ERROR_NOT_READY, kGeneralFailure, 2},
    {ERROR_DEV_NOT_EXIST, kGeneralFailure, 2},
    {ERROR_DEVICE_NOT_CONNECTED, kGeneralFailure, 2},
    {ERROR_GEN_FAILURE, kGeneralFailure, kGeneralFailure},
    {ERROR_INVALID_PARAMETER, 87, 87},
    {ERROR_BROKEN_PIPE, 109, 109},
    {ERROR_NO_DATA, 109, 109},  // a pipe whose reader has closed it
    {ERROR_DISK_FULL, 112, 112},
    {ERROR_HANDLE_DISK_FULL, 112, 112},
    {ERROR_FILENAME_EXCED_RANGE, 206, 206},
    {ERROR_SEM_TIMEOUT, 1121, 1121},  // the serial time-out under its driver's other name
    {ERROR_COUNTER_TIMEOUT, 1121, 1121},
    {ERROR_CANT_RESOLVE_FILENAME, 1921, 1921},
    {ERROR_TIMEOUT, 1460, 1460},
};

}  // namespace

int WindowsErrorCode(unsigned long system_error, OsCallStage stage) {
  for (const Translation& t : kTranslations) {
    if (t.system_error == system_error) {
      return stage == OsCallStage::kOpening ? t.opening : t.in_use;
    }
  }
  return kGeneralFailure;
}

WriteFailure ClassifyWriteFailure(int system_error) {
  switch (static_cast<DWORD>(system_error)) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return WriteFailure::kDiskFull;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return WriteFailure::kNoRight;
    default:
      return WriteFailure::kOther;
  }
}

}  // namespace pelmora
