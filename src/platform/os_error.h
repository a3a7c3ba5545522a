#pragma once
// Failures of system calls as the Windows system error codes the program reports them with.

namespace pelmora {

// Where the failing call was made. Opening a device can mean something else by the same errno:
// a device node with no hardware behind it answers EIO there.
enum class OsCallStage {
  kOpening,  // open() and the first terminal call on the new descriptor
  kInUse,    // anything after that
};

#ifdef _WIN32
// The code the program reports for Windows' own error `system_error` (GetLastError()): the same
// codes, and so the same messages, that the Linux layer gives for the same failure; 31 (a general
// device failure) for anything not known.
int WindowsErrorCode(unsigned long system_error, OsCallStage stage = OsCallStage::kInUse);
#else
// The Windows system error code that means what `errno_value` means; 31 (a general device
// failure) for anything not known.
int WindowsErrorCode(int errno_value, OsCallStage stage = OsCallStage::kInUse);
#endif

// What a failed write's system error means to the user: the system's own error number as a library
// reports it (SQLite's sqlite3_system_errno: errno on Linux, GetLastError() on Windows).
enum class WriteFailure {
  kOther,
  kDiskFull,  // no room left, or the user's quota used up
  kNoRight,   // no permission, or a file system mounted read-only
};
WriteFailure ClassifyWriteFailure(int system_error);

}  // namespace pelmora
