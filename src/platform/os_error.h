#pragma once
// Failures of system calls as the Windows system error codes the program reports them with.

namespace pelmora {

// Where the failing call was made. Opening a device can mean something else by the same errno:
// a device node with no hardware behind it answers EIO there.
enum class OsCallStage {
  kOpening,  // open() and the first terminal call on the new descriptor
  kInUse,    // anything after that
};

// The Windows system error code that means what `errno_value` means; 31 (a general device
// failure) for anything not known.
int WindowsErrorCode(int errno_value, OsCallStage stage = OsCallStage::kInUse);

}  // namespace pelmora
