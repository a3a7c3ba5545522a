#pragma once
// What the user is told when a port's device cannot be opened: the run time's own words first
// ("File not found."), then, in Swedish, the port, its device and what to do. A device the user
// has no right to gets advice that follows from its owner, group and mode and the user's groups,
// so that nobody is sent to join a group that cannot open it.
//
// Contract: nothing here raises or changes anything; the device and the user's groups are only
// looked at. Texts are Windows-1252.

#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// A device node's owner, group and mode, as the system keeps them.
struct DeviceOwnership {
  unsigned owner = 0;
  std::string owner_name;  // empty when the user database has no name for it
  unsigned group = 0;
  std::string group_name;  // empty when the group database has no name for it
  unsigned mode = 0;       // the permission bits, as 0660
  // The node's own name under /dev ("ttyS0"), links followed, for a udev rule; may be empty.
  std::string kernel_name;
};

// The user whose right is in question and the groups that user is in.
struct UserGroups {
  unsigned user = 0;
  std::string name;                // the login name; empty when the user database has none
  std::vector<unsigned> session;   // this login's groups: those the running program has
  std::vector<unsigned> database;  // the group database's for `name`, which a new login gets
};

// The group a modem's device is usually given, and an administrator's rule should give.
inline constexpr std::string_view kSerialGroup = "dialout";

// What a user who may not open the device, with `device` and `user` as they are, should do: join
// the device's group, log in again, or have an administrator give the right. A sentence or two
// that follow "you may not use it".
std::string DeviceRightAdvice(const DeviceOwnership& device, const UserGroups& user);

// The same for the device at `path` and the user running the program, looked at now.
std::string DeviceRightAdvice(const std::string& path);

// That the user may not use `device`, and what to do: "COM1 är /dev/ttyS0, som du inte får
// använda. ..." for a port "COM1", "Du får inte använda /dev/ttyS0. ..." when `port` is empty.
std::string NoRightToDeviceText(std::string_view port, const std::string& device);

// The message for I/O error `code` (InOutError's) met at opening `device`, which the port `port`
// ("COM2"; empty for a device named by itself) leads to: the run time's words ("File not found.")
// and what a look at the device now tells, with what to do ("COM2 är /dev/ttyS1, som inte finns.
// Välj modemet under Arkiv -> Inställningar.").
std::string PortFailureText(std::string_view port, const std::string& device, int code);

}  // namespace pelmora
