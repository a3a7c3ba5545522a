// The serial devices as Windows names them: COM1, COM2 and so on, each a DOS device name that
// leads to the driver's device (\Device\Serial0, \Device\VCP0 for a USB modem). Windows answers
// whether a port can be had only by opening it, without sharing, as a call does.
#include "platform/serial_devices.h"

#include <windows.h>

#include <algorithm>
#include <charconv>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/errors.h"
#include "platform/locale_text.h"
#include "platform/os_error.h"
#include "platform/program_files.h"
#include "platform/serial_port.h"

namespace pelmora {
namespace {

bool IsDeviceName(const std::string& path) {
  return path.starts_with("\\\\.\\");
}

// Opens the device `path` leads to as a call does, never creating anything. The handle's error
// is GetLastError()'s.
HANDLE OpenExisting(const std::string& path) {
  return ::CreateFileA(WindowsDevicePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The number of a name like "COM12", or -1 when it is not one.
int ComNumber(std::string_view name) {
  if (name.size() < 4 || !name.starts_with("COM")) return -1;
  int number = -1;
  const char* end = name.data() + name.size();
  const auto [at, error] = std::from_chars(name.data() + 3, end, number);
  return error == std::errc() && at == end ? number : -1;
}

}  // namespace

DeviceCheck CheckDevice(const std::string& path) {
  const HANDLE handle = OpenExisting(path);
  if (handle != INVALID_HANDLE_VALUE) {
    ::CloseHandle(handle);
    return {DeviceCheck::State::kOpenable, ""};
  }
  DWORD error = ::GetLastError();
  // A missing plain file is made by the call, as PortFile::Open does, in a folder that is there
  // and that this user may write in.
  if (error == ERROR_FILE_NOT_FOUND && !IsDeviceName(WindowsDevicePath(path))) {
    const std::size_t end = path.find_last_of(kFolderSeparators);
    const std::string folder = end == std::string::npos ? "." : path.substr(0, end + 1);
    if (MayWriteAsUser(folder)) return {DeviceCheck::State::kCreatedOnCall, ""};
    error = ERROR_ACCESS_DENIED;
  }
  const int code = WindowsErrorCode(error, OsCallStage::kOpening);
  return {DeviceCheck::State::kFails, ErrorBoxText(InOutErrorMessage(code)), code};
}

ModemDevice InspectModemDevice(const std::string& path, ModemDevice::Look look) {
  using Kind = ModemDevice::Kind;
  const auto failed = [](DWORD error) -> ModemDevice {
    const int code = WindowsErrorCode(error, OsCallStage::kOpening);
    switch (error) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
      case ERROR_NOT_READY:  // a device whose hardware is gone, such as a USB modem pulled out
      case ERROR_DEV_NOT_EXIST:
      case ERROR_DEVICE_NOT_CONNECTED:
        return {Kind::kMissing, "", code};
      case ERROR_ACCESS_DENIED:  // what an open without sharing meets when another program has it
      case ERROR_SHARING_VIOLATION:
        return {Kind::kInUse, "", code};
      default:
        // Windows words its errors in the system's code page.
        return {Kind::kFails,
                LocaleTextToCp1252(std::system_category().message(static_cast<int>(error)),
                                   EnvironmentCodeset()),
                code};
    }
  };
  const std::string device = WindowsDevicePath(path);
  if (path.empty()) return failed(ERROR_FILE_NOT_FOUND);
  if (!IsDeviceName(device)) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return failed(::GetLastError());
    return {(attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::kFolder : Kind::kPlainFile, ""};
  }
  if (look == ModemDevice::Look::kNodeOnly) {
    // The DOS device name tells whether the device is there, without opening it.
    char target[MAX_PATH];
    if (::QueryDosDeviceA(device.substr(4).c_str(), target, MAX_PATH) == 0) {
      return failed(ERROR_FILE_NOT_FOUND);
    }
    return {Kind::kDevice, ""};
  }
  const HANDLE handle = OpenExisting(path);
  if (handle == INVALID_HANDLE_VALUE) return failed(::GetLastError());
  DCB state{};
  state.DCBlength = sizeof state;
  const bool serial = ::GetCommState(handle, &state) != 0;
  ::CloseHandle(handle);
  return {serial ? Kind::kTerminal : Kind::kOtherDevice, ""};
}

// Windows keeps its devices in no folder: `dev` is not used. Every DOS device name of the form
// COMn, in number order, with the driver's device it leads to.
std::vector<SerialDevice> FindSerialDevices(const std::string& /*dev*/) {
  std::vector<char> names(64 * 1024);
  DWORD size = 0;
  while ((size = ::QueryDosDeviceA(nullptr, names.data(), static_cast<DWORD>(names.size()))) == 0 &&
         ::GetLastError() == ERROR_INSUFFICIENT_BUFFER && names.size() < 16 * 1024 * 1024) {
    names.resize(names.size() * 2);
  }
  std::vector<std::pair<int, std::string>> ports;
  for (std::size_t at = 0; at < size && names[at] != '\0';) {
    const std::string name(names.data() + at);
    at += name.size() + 1;
    const int number = ComNumber(name);
    if (number >= 0) ports.emplace_back(number, name);
  }
  std::sort(ports.begin(), ports.end());
  std::vector<SerialDevice> devices;
  for (const auto& [number, name] : ports) {
    char target[MAX_PATH] = {};
    if (::QueryDosDeviceA(name.c_str(), target, MAX_PATH) == 0) target[0] = '\0';
    devices.push_back({name, target});
  }
  return devices;
}

}  // namespace pelmora
