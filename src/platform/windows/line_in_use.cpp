// Whether another program holds the line, on Windows: a program that has the port open has it
// without sharing, so an open of ours is refused. The open is given up at once; a port that opens
// was free, and closing it again leaves it as it was.
#include "platform/line_in_use.h"

#include <windows.h>

#include "platform/line_lock.h"
#include "platform/serial_port.h"

namespace pelmora {

std::optional<LineOccupant> OtherProgramOnLine(const std::string& device_path,
                                               const std::string& /*lock_folder*/,
                                               const std::string& /*proc*/) {
  const HANDLE handle =
      ::CreateFileA(WindowsDevicePath(device_path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    ::CloseHandle(handle);
    return std::nullopt;
  }
  const DWORD error = ::GetLastError();
  if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return std::nullopt;
  return LineOccupant{LineOccupant::How::kExclusive, 0, ""};
}

std::optional<LineOccupant> HoldLineIfFree(const std::string& /*device_path*/, UniqueFd& held,
                                           const std::string& /*lock_folder*/,
                                           const std::string& /*proc*/) {
  // The port's own exclusive open is the hold; a held port answers that open as the call shows it.
  held.Reset();
  return std::nullopt;
}

std::optional<LineOccupant> HoldLineOnceLetGo(const std::string& device_path, UniqueFd& held,
                                              std::chrono::milliseconds /*patience*/,
                                              const std::string& lock_folder,
                                              const std::string& proc) {
  // No getty shares a port that Windows opens without sharing.
  return HoldLineIfFree(device_path, held, lock_folder, proc);
}

std::string LineOccupantText(const LineOccupant& /*holder*/) {
  return std::string(kPortHeldByOtherProgram);
}

}  // namespace pelmora
