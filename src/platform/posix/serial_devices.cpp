#include "platform/serial_devices.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <tuple>

#include "platform/locale_text.h"
#include "platform/os_error.h"
#include "platform/port_advice.h"
#include "platform/serial_port.h"

namespace pelmora {
namespace {

namespace fs = std::filesystem;

// As the call says it, of the device alone.
DeviceCheck Fails(const std::string& path, int error) {
  const int code = WindowsErrorCode(error, OsCallStage::kOpening);
  return {DeviceCheck::State::kFails, PortFailureText("", path, code), code};
}

// The number after `prefix` in a name like "ttyUSB12", or -1 when the name is not of that form.
int NumberAfter(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return -1;
  const std::string_view digits = name.substr(prefix.size());
  int number = -1;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size()) return -1;
  return number;
}

}  // namespace

DeviceCheck CheckDevice(const std::string& path) {
  UniqueFd fd = OpenPortDevice(path);
  if (!fd.IsOpen()) {
    const int error = errno;
    if (error != ENOENT || !MayCreatePortFile(path)) return Fails(path, error);
    const fs::path folder = fs::path(path).parent_path();
    if (::faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK, AT_EACCESS) < 0) {
      return Fails(path, errno);
    }
    return {DeviceCheck::State::kCreatedOnCall, ""};
  }
  termios settings{};
  // A serial node with no hardware behind it opens, then fails here, as it does for a call.
  const int error = ::tcgetattr(fd.Get(), &settings) < 0 && errno != ENOTTY ? errno : 0;
  fd.Reset();
  if (error != 0) return Fails(path, error);
  return {DeviceCheck::State::kOpenable, ""};
}

ModemDevice InspectModemDevice(const std::string& path, ModemDevice::Look look) {
  using Kind = ModemDevice::Kind;
  const auto failed = [](int error) -> ModemDevice {
    const int code = WindowsErrorCode(error, OsCallStage::kOpening);
    switch (error) {
      case ENOENT:
      case ENOTDIR:
      case ENXIO:  // a device node whose hardware is gone, such as a USB modem pulled out
      case ENODEV:
        return {Kind::kMissing, "", code};
      case EACCES:
      case EPERM:
        return {Kind::kNoPermission, "", code};
      case EBUSY:
        return {Kind::kInUse, "", code};
      default:
        return {Kind::kFails, LocaleTextToCp1252(std::strerror(error), ::nl_langinfo(CODESET)),
                code};
    }
  };
  if (path.empty()) return failed(ENOENT);
  struct stat node {};
  if (::stat(path.c_str(), &node) != 0) return failed(errno);
  if (S_ISREG(node.st_mode)) return {Kind::kPlainFile, ""};
  if (S_ISFIFO(node.st_mode)) return {Kind::kFifo, ""};
  if (S_ISDIR(node.st_mode)) return {Kind::kFolder, ""};
  if (!S_ISCHR(node.st_mode)) return {Kind::kOtherFile, ""};
  if (look == ModemDevice::Look::kNodeOnly) return {Kind::kDevice, ""};
  // Opened as a call opens it, without waiting for a carrier; a serial port takes no harm from it
  // and efax opens it again at once.
  const UniqueFd fd = OpenPortDevice(path);
  if (!fd.IsOpen()) return failed(errno);
  if (::isatty(fd.Get()) != 1) return {Kind::kOtherDevice, ""};
  return {Kind::kTerminal, ""};
}

std::vector<SerialDevice> FindSerialDevices(const std::string& dev) {
  std::vector<SerialDevice> devices;
  std::error_code ignored;

  for (const fs::directory_entry& link :
       fs::directory_iterator(fs::path(dev) / "serial" / "by-id", ignored)) {
    devices.push_back({link.path().string(), fs::weakly_canonical(link.path(), ignored).string()});
  }
  std::sort(devices.begin(), devices.end(),
            [](const SerialDevice& a, const SerialDevice& b) { return a.path < b.path; });

  constexpr std::string_view kKinds[] = {"ttyUSB", "ttyACM"};
  std::vector<std::tuple<std::size_t, int, std::string>> nodes;  // kind, number, path
  for (const fs::directory_entry& entry : fs::directory_iterator(dev, ignored)) {
    const std::string name = entry.path().filename().string();
    for (std::size_t kind = 0; kind < std::size(kKinds); ++kind) {
      const int number = NumberAfter(name, kKinds[kind]);
      if (number >= 0) nodes.emplace_back(kind, number, entry.path().string());
    }
  }
  std::sort(nodes.begin(), nodes.end());
  for (const auto& [kind, number, path] : nodes) devices.push_back({path, ""});
  return devices;
}

}  // namespace pelmora
