#pragma once
// The modem line. One modem serves the call and the fax receiver, and other programs on the
// machine (a fax getty, a terminal program, pppd) may want it as well. Whoever uses the line takes
// it here first and holds a lease for as long as it uses it; the end of the lease frees the line.
//
// Within this program the line has one holder at a time. Across programs it follows the UUCP
// convention that serial programs on Linux share (see platform/line_lock.h); on Windows the port's
// exclusive open keeps other programs off, and only the first case below applies.
//
// What ModemLine::Take answers, in every case:
// - another holder in this program has the line: refused, the refusal naming that holder;
// - a lock file of a living process, under any name of the device (a link such as /dev/modem and
//   the ttyS0 it leads to): refused, naming the program when /proc tells it, and nothing is opened
//   or written;
// - a descriptor holding the device's flock() (as picocom and tio take one), or the device in
//   exclusive mode: refused the same way, once the lock files just made are gone again, before a
//   byte is written;
// - another process with the device merely open: refused as above, and nothing is written. A
//   getty that keeps to lock files (mgetty) has the line so while it waits for a call: with our
//   lock files made, it is given kLetGoPatience to see them and step back (the modem is asked
//   "AT" once, since such a getty looks for lock files only when the modem speaks), and the line
//   is taken once it has; refused when it still has the device then. Without a lock file of ours
//   it could not know, and is refused at once;
// - a lock file whose process is gone, or one with this process's own number (left by an earlier
//   run under the same number, since a lease of ours would have been found above): taken over;
// - a lock folder this user cannot write: taken without a lock file. Programs that use lock files
//   are then not kept off; flock() and exclusive mode on the open port still keep off those that
//   use them;
// - a device this user may not open: taken with its lock files but without the flock(); the
//   port's open then says what to do;
// - a path that is no character device (a plain file standing in for the modem, a FIFO, nothing
//   at all): taken without a lock file, since no other program takes such a path for a modem.
// A lease on a device holds a lock file for each of its names and, from the start to the end, the
// device's flock(): through a descriptor of its own, which it lends to the call's port while the
// call lasts (see LineLease::LendHold), so that the line is never free of it while efax, which
// takes no flock(), has it.
// A lease must end before the ModemLine it came from.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line_lock.h"
#include "platform/unique_fd.h"

namespace pelmora {

enum class LineHolder { kCall, kFaxReceiver };

// How long a program that merely has the line open is given to let it go once our lock files are
// there. A getty that keeps to them steps back within milliseconds of the modem's answer.
inline constexpr std::chrono::milliseconds kLetGoPatience{2000};

// How long DTR stays low between a call's hang-up and the line's next open (LineLease::Hold). A
// modem takes a shorter drop for noise (its S25 delay, some tens of milliseconds, more on some),
// and would stay off hook on the call instead of waiting for the fax; serial drivers keep DTR
// low half a second after a close for the same reason, but only for an open that waits.
inline constexpr std::chrono::milliseconds kHangUpRest{500};

// Windows-1252 texts of the refusals.
inline constexpr std::string_view kPortHeldByCall = "Porten anv\xE4nds av ett samtal.";
inline constexpr std::string_view kPortHeldByFaxReceiver = "Porten anv\xE4nds av faxmottagningen.";
// kPortHeldByOtherProgram and PortHeldByProgramText(): see platform/line_lock.h.

class ModemLine;

// The line, held: movable, not copyable. An empty lease (default-made, moved from, or released)
// holds nothing.
class LineLease {
 public:
  LineLease() = default;
  LineLease(LineLease&& other) noexcept;
  LineLease& operator=(LineLease&& other) noexcept;
  LineLease(const LineLease&) = delete;
  LineLease& operator=(const LineLease&) = delete;
  ~LineLease() { Release(); }

  bool Held() const { return line_ != nullptr; }
  LineHolder Holder() const { return holder_; }
  // The device the port name led to when the line was taken; empty when it names none.
  const std::string& Device() const { return device_; }
  // Whether a lock file of ours keeps other programs off the line.
  bool Locked() const { return !lock_paths_.empty(); }
  // Whether the lease's own descriptor holds the device's flock() (not while lent to a port).
  bool Holding() const { return hold_.IsOpen(); }

  // The descriptor holding the device's flock(), for the port that a call opens on the line: the
  // port writes on it, and releasing the port, which hangs up the modem, ends that flock() with it.
  // Empty when the lease holds none. Hold() takes the line's flock() again afterwards.
  UniqueFd LendHold() {
    lent_ = hold_.IsOpen();
    return std::move(hold_);
  }
  // Holds the device's flock() again when the lease holds none (after a port had it): asks first,
  // as ModemLine::Take does, whether another program got onto the line meanwhile. After a port
  // that had the lease's descriptor, whose release hung up the modem, it first lets the line rest
  // with DTR low for kHangUpRest, so that the modem sees the hang-up. Empty when the
  // line is held now, or when it cannot be (no device, no right to open it); otherwise the refusal
  // (Windows-1252), and the lease holds nothing more than it did.
  std::string Hold();

  // Gives the line to `next` in this program without a moment in which it is free.
  void PassTo(LineHolder next);

  // Frees the line: the lock file goes (when it still names us) and another holder may take it.
  void Release() noexcept;

 private:
  friend class ModemLine;
  ModemLine* line_ = nullptr;
  LineHolder holder_ = LineHolder::kCall;
  std::string device_;
  std::vector<std::string> lock_paths_;
  UniqueFd hold_;
  bool lent_ = false;  // the hold went to a port, whose release drops DTR
};

// What taking the line gave: the lease, or when it is empty, why not (Windows-1252, for a box
// captioned with the program's name).
struct LineTaking {
  LineLease lease;
  std::string refusal;
};

class ModemLine {
 public:
  // Lock files go in `lock_folder`; tests give a folder of their own. One ModemLine a process: a
  // lock file with this process's number counts as left over from an earlier run.
  explicit ModemLine(std::string lock_folder = std::string(kLockFolder))
      : lock_folder_(std::move(lock_folder)) {}
  ModemLine(const ModemLine&) = delete;
  ModemLine& operator=(const ModemLine&) = delete;

  // Takes the line on `device` for `holder` (see the top of this file for every case).
  LineTaking Take(LineHolder holder, const std::string& device);

  // Who in this program has the line, if anyone.
  std::optional<LineHolder> Holder() const { return holder_; }

  const std::string& LockFolder() const { return lock_folder_; }

 private:
  friend class LineLease;

  std::string lock_folder_;
  std::optional<LineHolder> holder_;
};

}  // namespace pelmora
