#pragma once
// Whether another program holds the modem's line. The one place this program asks before it goes
// near a line it does not need for a call of its own: everything that must leave a held line alone
// asks here, and nothing here sends a byte or changes the line.
//
// A line counts as held when
// - a UUCP lock file, as the modem line's lease reads it (see line/modem_line.h), names a process
//   that is still alive;
// - another process has the device open (seen in /proc as far as this user may look);
// - any other descriptor holds an flock() on it, as this program's own calls take one;
// - it is in a terminal's exclusive mode.
// A lock file of a process that has ended is stale and does not count.

#include <chrono>
#include <optional>
#include <string>

#include "platform/process_id.h"
#include "platform/unique_fd.h"

namespace pelmora {

struct LineOccupant {
  enum class How { kLockFile, kOpenInProcess, kFlock, kExclusive };
  How how = How::kFlock;
  pid_t pid = 0;     // the holding process, when known
  std::string what;  // the lock file's path, or the holding process's name
};

// None when the line at `device_path` is free, or is no device at all (then opening it tells).
// A link such as /dev/serial/by-id/... is followed to the device that is locked.
std::optional<LineOccupant> OtherProgramOnLine(const std::string& device_path,
                                               const std::string& lock_folder = "/run/lock",
                                               const std::string& proc = "/proc");

// Asks as OtherProgramOnLine does and, when no other program holds the line, keeps it: `held` gets
// the device, opened as a call opens it, holding its flock() for as long as `held` lives, so that
// programs that lock with flock() (and this program's own checks) find it taken. `held` is left
// empty when the line is held by another, is no device, or cannot be opened (the port's own open
// then tells why). On Windows, where the port's exclusive open is the only hold, it asks nothing
// and holds nothing.
std::optional<LineOccupant> HoldLineIfFree(const std::string& device_path, UniqueFd& held,
                                           const std::string& lock_folder = "/run/lock",
                                           const std::string& proc = "/proc");

// Asks as HoldLineIfFree does, with this process's lock files already in place, and gives a getty
// that merely has the device open (no lock file, flock() or exclusive mode of its own, as mgetty,
// vgetty and uugetty have it while they wait for a call) up to `patience` to let it go; any other
// program with the device open is refused at once, and nothing is written. Such a getty looks for
// a lock file only when the modem says something, so the modem is asked "AT" once, on a
// descriptor holding the flock(); the answer that wakes the getty is discarded once it has gone.
// Any other holder is refused at once, and a patience of zero asks as HoldLineIfFree does.
std::optional<LineOccupant> HoldLineOnceLetGo(const std::string& device_path, UniqueFd& held,
                                              std::chrono::milliseconds patience,
                                              const std::string& lock_folder = "/run/lock",
                                              const std::string& proc = "/proc");

// The refusal for a line `holder` holds: "Porten används av ett annat program (picocom)." with the
// program's name when it is known (Windows-1252).
std::string LineOccupantText(const LineOccupant& holder);

}  // namespace pelmora
