#include "platform/port_advice.h"

#include <algorithm>
#include <cstdio>

namespace pelmora {
namespace {

// Opening a port reads and writes it: a class of users has the right only with both bits.
constexpr unsigned kOwnerReadWrite = 0600;
constexpr unsigned kGroupReadWrite = 0060;
constexpr unsigned kOtherReadWrite = 0006;

enum class Remedy {
  kJoinGroup,      // the device's group may use it, and the user is not in that group
  kLogInAgain,     // in the group by the database, not yet in this login
  kAdministrator,  // no group the user could join may use it
  kOwnerMode,      // the user's own device, whose mode shuts its owner out
  kSomethingElse,  // owner, group and mode let the user in: something beyond them does not
};

bool Holds(const std::vector<unsigned>& groups, unsigned group) {
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

Remedy RemedyFor(const DeviceOwnership& device, const UserGroups& user) {
  // The system looks at the owner's bits alone for the owner, the group's alone for its members.
  if (user.user == device.owner) {
    return (device.mode & kOwnerReadWrite) == kOwnerReadWrite ? Remedy::kSomethingElse
                                                              : Remedy::kOwnerMode;
  }
  const bool group_may = (device.mode & kGroupReadWrite) == kGroupReadWrite;
  if (group_may && Holds(user.session, device.group)) return Remedy::kSomethingElse;
  if ((device.mode & kOtherReadWrite) == kOtherReadWrite) return Remedy::kSomethingElse;
  // Root's group is no group to join for a modem, nor is one the group database cannot name.
  if (!group_may || device.group == 0 || device.group_name.empty()) return Remedy::kAdministrator;
  return Holds(user.database, device.group) ? Remedy::kLogInAgain : Remedy::kJoinGroup;
}

// Whether `word` goes into a shell command as it is, with no quoting and no option look.
bool PlainShellWord(std::string_view word) {
  if (word.empty() || word.front() == '-') return false;
  return std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

std::string Octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777);
  return text;
}

std::string NameOr(const std::string& name, unsigned id) {
  return name.empty() ? std::to_string(id) : name;
}

// "(ägare root, grupp dialout, rättigheter 0660)".
std::string Facts(const DeviceOwnership& device) {
  return "(\xE4gare " + NameOr(device.owner_name, device.owner) + ", grupp " +
         NameOr(device.group_name, device.group) + ", r\xE4ttigheter " + Octal(device.mode) + ")";
}

std::string JoinGroup(const DeviceOwnership& device, const UserGroups& user) {
  const std::string& group = device.group_name;
  // A command to copy only when each word is plain: names come from the system's databases.
  if (!PlainShellWord(group)) return "L\xE4gg till dig i gruppen " + group + " och logga in igen.";
  // The user's own name, so that an administrator who types it adds the right user.
  const std::string who = PlainShellWord(user.name) ? user.name : "\"$USER\"";
  return "L\xE4gg till dig i gruppen " + group + " (sudo adduser " + who + " " + group +
         ") och logga in igen.";
}

std::string Administrator(const DeviceOwnership& device) {
  std::string text = "Ingen grupp som du kan g\xE5 med i f\xE5r anv\xE4nda den " + Facts(device) +
                     ". En administrat\xF6r m\xE5ste ge dig r\xE4tten med en egen udev-regel i "
                     "/etc/udev/rules.d/";
  const std::string group(kSerialGroup);
  if (PlainShellWord(device.kernel_name)) {
    return text + ", till exempel KERNEL==\"" + device.kernel_name + "\", GROUP=\"" + group +
           "\", MODE=\"0660\".";
  }
  return text + " som ger enheten gruppen " + group + " och r\xE4ttigheterna 0660.";
}

}  // namespace

std::string DeviceRightAdvice(const DeviceOwnership& device, const UserGroups& user) {
  switch (RemedyFor(device, user)) {
    case Remedy::kJoinGroup:
      return JoinGroup(device, user);
    case Remedy::kLogInAgain:
      return "Du \xE4r med i gruppen " + device.group_name +
             ", men inte i den h\xE4r inloggningen: logga ut och in igen.";
    case Remedy::kAdministrator:
      return Administrator(device);
    case Remedy::kOwnerMode:
      return "Den \xE4r din, men dess r\xE4ttigheter " + Octal(device.mode) +
             " l\xE5ter inte \xE4garen l\xE4sa och skriva: ge dig r\xE4tten med chmod u+rw.";
    case Remedy::kSomethingElse:
      break;
  }
  return "Du borde f\xE5 anv\xE4nda den " + Facts(device) +
         ", s\xE5 n\xE5got annat st\xE4nger ute dig (en \xE5tkomstlista eller "
         "en s\xE4kerhetsmodul). En administrat\xF6r m\xE5ste ge dig r\xE4tten.";
}

std::string NoRightToDeviceText(std::string_view port, const std::string& device) {
  if (port.empty()) return "Du f\xE5r inte anv\xE4nda " + device + ". " + DeviceRightAdvice(device);
  return std::string(port) + " \xE4r " + device + ", som du inte f\xE5r anv\xE4nda. " +
         DeviceRightAdvice(device);
}

}  // namespace pelmora
