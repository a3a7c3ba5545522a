#pragma once
// The lock that keeps other programs off the modem's line while this program holds it.
//
// On Linux it is a UUCP lock file "LCK..<name>" in the lock folder, as serial programs there share
// it: the holder's process number as ten ASCII characters and a newline, made whole under another
// name and then linked into place, so that no one ever reads half of it. A device reached through
// a link has one for each name (/dev/modem and the ttyS0 it leads to), since a program given the
// link locks the link's name. On Windows the port's own exclusive open is the lock, so there is no
// file to make and taking the line leaves this alone.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_id.h"

namespace pelmora {

// Where serial programs on Linux put their lock files.
inline constexpr std::string_view kLockFolder = "/run/lock";

// The refusal for a line another program holds (Windows-1252).
inline constexpr std::string_view kPortHeldByOtherProgram =
    "Porten anv\xE4nds av ett annat program.";
// The same, naming `program` when it is known: "Porten används av ett annat program (efax)."
std::string PortHeldByProgramText(std::string_view program);

// What locking the line on a device gave: the lock files made (none when none could be made, or
// none belongs), or a refusal naming the program that holds the line (Windows-1252).
struct LineLock {
  std::vector<std::string> paths;
  std::string refusal;
};

// Locks `device` in `lock_folder` for this process under each of its names, all or none: when one
// name is held by another program, those already made are removed again and the line refused
// (see line/modem_line.h for every case).
LineLock LockLine(const std::string& lock_folder, const std::string& device);

// Removes each lock file in `paths` that still names this process; one that names another process
// is not ours to remove.
void UnlockLine(const std::vector<std::string>& paths) noexcept;

#ifndef _WIN32
// The lock file's name for `device`: "LCK.." and the base name of the device node the path leads
// to, as the file system hierarchy standard names it and pppd and minicom make it. So /dev/ttyS0
// is "LCK..ttyS0", a link /dev/serial/by-id/usb-... is its ttyUSBn, and /dev/pts/3 is "LCK..3";
// a program that names the folder too (such as "LCK..pts_3") keeps to a convention of its own.
std::string LockFileName(const std::string& device);

// The lock file names of every name `device` goes by: each link on the way to the device node
// ("LCK..modem" for a link /dev/modem), then the node's own (LockFileName). One name for a path
// that is no link.
std::vector<std::string> LockFileNames(const std::string& device);

// The living program, other than this one, whose lock file in `lock_folder`, under any of the
// names of LockFileNames(), keeps others off `device`: its process number, or 0 when the file is
// there but cannot be read (perhaps still being written), and the lock file's path. None when no
// lock file holds the line, or its process is gone.
struct LockFileHolding {
  pid_t pid = 0;
  std::string path;
};
std::optional<LockFileHolding> LockFileHolder(const std::string& lock_folder,
                                              const std::string& device);

// The process a lock file names, from the file's first bytes: a number in ASCII (blanks before it,
// and after it the end, a newline, or a blank and words such as the program's name) or the older
// binary form, the number as the machine's own 4-byte int. None when the bytes name no process:
// garbage, a number run into garbage or cut off by the end of `bytes` when the file goes on
// (`whole` false), zero, a sign, or a number no process can have.
std::optional<pid_t> LockFileProcess(std::string_view bytes, bool whole = true);

// The name /proc gives process `pid`, Windows-1252; empty when it gives none.
std::string ProgramName(pid_t pid);
#endif

// Whether this user may make lock files in `folder`. On Windows, where the port's exclusive open
// keeps other programs off and no lock file is made, always.
bool LockFolderWritable(const std::string& folder);

}  // namespace pelmora
