// The facts behind a port that would not open, looked at after the failure: the node's kind, its
// owner, group and mode, the user's rights to it now, and the user's groups, both those of this
// login and those the group database gives a new login.
#include "platform/port_advice.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "platform/errors.h"

namespace pelmora {
namespace {

constexpr int kFileNotFound = 2;
constexpr int kAccessDenied = 5;

constexpr std::string_view kChooseModem = " V\xE4lj modemet under Arkiv -> Inst\xE4llningar.";

// A user's name and login group from the user database.
struct Account {
  std::string name;
  gid_t group = 0;
};

std::optional<Account> AccountOf(uid_t user) {
  std::vector<char> buffer(4096);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int error = ::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < 1024 * 1024) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr) return std::nullopt;
    return Account{found->pw_name, found->pw_gid};
  }
}

std::string GroupName(gid_t group) {
  std::vector<char> buffer(4096);
  for (;;) {
    struct group entry {};
    struct group* found = nullptr;
    const int error = ::getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < 1024 * 1024) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    return error == 0 && found != nullptr ? found->gr_name : "";
  }
}

std::vector<unsigned> SessionGroups() {
  std::vector<unsigned> groups{static_cast<unsigned>(::getegid())};
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return groups;
  std::vector<gid_t> listed(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, listed.data());
  for (int i = 0; i < got; ++i) groups.push_back(listed[static_cast<std::size_t>(i)]);
  return groups;
}

std::vector<unsigned> DatabaseGroups(const Account& account) {
  std::vector<gid_t> listed(64);
  int count = static_cast<int>(listed.size());
  while (::getgrouplist(account.name.c_str(), account.group, listed.data(), &count) < 0) {
    if (count <= static_cast<int>(listed.size()) || count > 65536) return {account.group};
    listed.resize(static_cast<std::size_t>(count));
  }
  return {listed.begin(), listed.begin() + count};
}

// The name the kernel gave the device behind `path`, links followed: what a udev rule matches.
std::string KernelName(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return "";
  std::string real(resolved);
  std::free(resolved);
  return real.starts_with("/dev/") ? real.substr(5) : "";
}

// "COM2 är /dev/ttyS1, som inte finns." for a port; "/dev/ttyS1 finns inte." for a device alone.
std::string Said(std::string_view port, const std::string& device, std::string_view of_port,
                 std::string_view of_device) {
  if (port.empty()) return device + " " + std::string(of_device) + ".";
  return std::string(port) + " \xE4r " + device + ", " + std::string(of_port) + ".";
}

// Whether this user lacks the right to open `node` at `path` as a call does.
bool RefusedByRights(const std::string& path, const struct stat& node) {
  const int wanted = S_ISFIFO(node.st_mode) ? W_OK : R_OK | W_OK;
  return ::faccessat(AT_FDCWD, path.c_str(), wanted, AT_EACCESS) != 0 &&
         (errno == EACCES || errno == EPERM);
}

// What follows the run time's words for `code`.
std::string Explained(std::string_view port, const std::string& device, int code) {
  if (device.empty()) {
    if (port.empty()) return "";
    return std::string(port) + " leder inte till n\xE5gon enhet." + std::string(kChooseModem);
  }
  struct stat node {};
  const bool there = ::stat(device.c_str(), &node) == 0;
  if (code == kFileNotFound) {
    if (!there) {
      return Said(port, device, "som inte finns", "finns inte") + std::string(kChooseModem);
    }
    if (S_ISFIFO(node.st_mode)) {
      return Said(port, device, "en FIFO som inget program l\xE4ser",
                  "\xE4r en FIFO som inget program l\xE4ser");
    }
    // A node whose hardware is not there, as /dev/ttyS1 on a computer with one serial port.
    return Said(port, device, "men ingen enhet svarar d\xE4r",
                "finns, men ingen enhet svarar d\xE4r") +
           std::string(kChooseModem);
  }
  if (code == kAccessDenied) {
    if (!there) {
      return Said(port, device, "som inte finns och inte kan skapas d\xE4r",
                  "finns inte och kan inte skapas d\xE4r") +
             std::string(kChooseModem);
    }
    if (S_ISDIR(node.st_mode)) {
      return Said(port, device, "en mapp, inte ett modem", "\xE4r en mapp, inte ett modem") +
             std::string(kChooseModem);
    }
    if (RefusedByRights(device, node)) {
      if (S_ISCHR(node.st_mode)) return NoRightToDeviceText(port, device);
      return Said(port, device, "som du inte f\xE5r skriva i", "f\xE5r du inte skriva i") +
             std::string(kChooseModem);
    }
    return Said(port, device, "som ett annat program anv\xE4nder",
                "anv\xE4nds av ett annat program") +
           " F\xF6rs\xF6k igen n\xE4r det har sl\xE4ppt porten.";
  }
  return Said(port, device, "som inte gick att \xF6ppna", "gick inte att \xF6ppna") +
         " Kontrollera modemet, och att det \xE4r valt under Arkiv -> Inst\xE4llningar.";
}

}  // namespace

std::string DeviceRightAdvice(const std::string& path) {
  struct stat node {};
  if (::stat(path.c_str(), &node) != 0) return "En administrat\xF6r m\xE5ste ge dig r\xE4tten.";
  DeviceOwnership device;
  device.owner = node.st_uid;
  if (const std::optional<Account> owner = AccountOf(node.st_uid)) device.owner_name = owner->name;
  device.group = node.st_gid;
  device.group_name = GroupName(node.st_gid);
  device.mode = node.st_mode & 07777;
  device.kernel_name = KernelName(path);

  UserGroups user;
  user.user = ::geteuid();
  user.session = SessionGroups();
  if (const std::optional<Account> account = AccountOf(::geteuid())) {
    user.name = account->name;
    user.database = DatabaseGroups(*account);
  }
  return DeviceRightAdvice(device, user);
}

std::string PortFailureText(std::string_view port, const std::string& device, int code) {
  const std::string head = ErrorBoxText(InOutErrorMessage(code));
  const std::string rest = Explained(port, device, code);
  return rest.empty() ? head : head + " " + rest;
}

}  // namespace pelmora
