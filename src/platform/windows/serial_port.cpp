// The modem's port on Windows: a communications device opened with CreateFileA.
//
// How it works: the device is opened without sharing, which is Windows' own lock (a second open,
// by this program or another, fails with "access denied"). Its line settings (speed, framing, flow
// control) stay as the user set them in the device manager; only the time limits are ours, set in
// COMMTIMEOUTS before each read and write. Closing the handle releases the port, which drops DTR
// and so hangs up the modem. A path that is no device (a plain file standing in for the modem) is
// appended to, as on Linux.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/errors.h"
#include "platform/os_error.h"
#include "platform/serial_port.h"

namespace pelmora {
namespace {

constexpr int kFileNotFound = 2;
constexpr int kFileNotOpen = 103;
constexpr int kSerialTimeout = 1121;

constexpr std::size_t kPieceSize = 128;

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The same bound as on Linux: the bytes' time on the line plus a margin, at most a few seconds.
constexpr milliseconds kDeviceMargin{1000};
constexpr milliseconds kDeviceWaitCap{5000};

milliseconds DeviceWaitBound(std::size_t bytes, long bits_per_second, int bits_per_character) {
  if (bits_per_second <= 0) return kDeviceWaitCap;
  const long double seconds = static_cast<long double>(bytes) * bits_per_character /
                              static_cast<long double>(bits_per_second);
  const long double line_ms = std::min<long double>(seconds * 1000, kDeviceWaitCap.count());
  return std::min(kDeviceWaitCap, kDeviceMargin + milliseconds(static_cast<long>(line_ms)));
}

HANDLE AsHandle(void* handle) {
  return static_cast<HANDLE>(handle);
}

bool IsDevicePath(const std::string& path) {
  return path.starts_with("\\\\.\\");
}

// Start bit, data bits, parity and stop bits of one character of `state`.
int BitsPerCharacter(const DCB& state) {
  const int stop = state.StopBits == ONESTOPBIT ? 1 : 2;  // one and a half counts as two
  return 1 + state.ByteSize + (state.Parity != NOPARITY ? 1 : 0) + stop;
}

}  // namespace

std::string WindowsDevicePath(const std::string& path) {
  std::string name = path;
  if (name.size() > 4 && name.back() == ':') name.pop_back();
  const bool com =
      name.size() > 3 && (name[0] == 'C' || name[0] == 'c') && (name[1] == 'O' || name[1] == 'o') &&
      (name[2] == 'M' || name[2] == 'm') &&
      std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
  return com ? "\\\\.\\" + name : path;
}

PortFile::~PortFile() {
  if (IsOpen()) ::CloseHandle(AsHandle(handle_));
}

void PortFile::SetTimeouts(unsigned long read_constant_ms, unsigned long write_constant_ms) {
  COMMTIMEOUTS limits{};
  if (read_constant_ms == 0) {
    // Reads take what has come and return at once.
    limits.ReadIntervalTimeout = MAXDWORD;
  } else {
    // Reads return as soon as anything has come, or after the constant when nothing does.
    limits.ReadIntervalTimeout = MAXDWORD;
    limits.ReadTotalTimeoutMultiplier = MAXDWORD;
    limits.ReadTotalTimeoutConstant = read_constant_ms;
  }
  limits.WriteTotalTimeoutConstant = write_constant_ms;
  if (!::SetCommTimeouts(AsHandle(handle_), &limits)) {
    throw InOutError(WindowsErrorCode(::GetLastError()));
  }
}

void PortFile::Open(const std::string& device_path, UniqueFd /*line*/) {
  if (IsOpen()) {
    ::CloseHandle(AsHandle(handle_));
    handle_ = nullptr;
  }
  if (device_path.empty()) throw InOutError(kFileNotFound);

  const std::string path = WindowsDevicePath(device_path);
  const bool device_name = IsDevicePath(path);
  // No sharing: the port, or the file standing in for it, is this call's alone. Only a file is
  // created; a device that is not there stays "File not found".
  const HANDLE handle =
      ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                    device_name ? OPEN_EXISTING : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    throw InOutError(WindowsErrorCode(::GetLastError(), OsCallStage::kOpening));
  }
  handle_ = handle;
  DCB state{};
  state.DCBlength = sizeof state;
  device_ = ::GetCommState(handle, &state) != 0;
  bits_per_second_ = device_ ? static_cast<long>(state.BaudRate) : 0;
  bits_per_character_ = device_ ? BitsPerCharacter(state) : 10;
  write_failed_ = false;
  pipe_ = false;
  if (device_) {
    try {
      SetTimeouts(0, static_cast<unsigned long>(kDeviceWaitCap.count()));
    } catch (const InOutError&) {
      ::CloseHandle(handle);
      handle_ = nullptr;
      throw;
    }
  } else {
    // A plain file is appended to, so a mapping to the wrong file never destroys what it held.
    ::SetFilePointer(handle, 0, nullptr, FILE_END);
  }
}

void PortFile::Write(std::string_view bytes) {
  if (!IsOpen()) throw InOutError(kFileNotOpen);
  write_failed_ = true;
  const Clock::time_point deadline =
      Clock::now() + DeviceWaitBound(bytes.size(), bits_per_second_, bits_per_character_);
  while (!bytes.empty()) {
    const std::string_view piece = bytes.substr(0, kPieceSize);
    if (device_) {
      const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) throw InOutError(kSerialTimeout);
      SetTimeouts(0, static_cast<unsigned long>(left.count()));
    }
    DWORD written = 0;
    if (!::WriteFile(AsHandle(handle_), piece.data(), static_cast<DWORD>(piece.size()), &written,
                     nullptr)) {
      throw InOutError(WindowsErrorCode(::GetLastError()));
    }
    // A device that took less than it was given ran out of time (the line stopped by flow
    // control, say).
    if (written == 0)
      throw InOutError(device_ ? kSerialTimeout : WindowsErrorCode(ERROR_GEN_FAILURE));
    bytes.remove_prefix(written);
  }
  write_failed_ = false;
}

std::string PortFile::ReadAvailable() {
  if (!IsOpen() || !device_) return "";
  SetTimeouts(0, static_cast<unsigned long>(kDeviceWaitCap.count()));
  std::string bytes;
  char buffer[256];
  while (bytes.size() < 16 * sizeof buffer) {
    DWORD n = 0;
    if (!::ReadFile(AsHandle(handle_), buffer, sizeof buffer, &n, nullptr) || n == 0) break;
    bytes.append(buffer, n);
  }
  return bytes;
}

std::string PortFile::ReadWithin(milliseconds limit) {
  if (!IsOpen() || !device_) return "";
  SetTimeouts(static_cast<unsigned long>(std::max<long long>(limit.count(), 1)),
              static_cast<unsigned long>(kDeviceWaitCap.count()));
  char buffer[256];
  DWORD n = 0;
  if (!::ReadFile(AsHandle(handle_), buffer, sizeof buffer, &n, nullptr) || n == 0) return "";
  return std::string(buffer, n) + ReadAvailable();
}

void PortFile::SetForBinaryData(long bits_per_second) {
  if (!IsOpen() || !device_) return;
  DCB state{};
  state.DCBlength = sizeof state;
  if (!::GetCommState(AsHandle(handle_), &state)) return;
  state.BaudRate = static_cast<DWORD>(bits_per_second);
  state.fBinary = TRUE;
  state.fParity = FALSE;
  state.Parity = NOPARITY;
  state.ByteSize = 8;
  state.fOutX = FALSE;
  state.fInX = FALSE;
  state.fErrorChar = FALSE;
  state.fNull = FALSE;
  state.fAbortOnError = FALSE;
  if (::SetCommState(AsHandle(handle_), &state)) {
    bits_per_second_ = bits_per_second;
    bits_per_character_ = BitsPerCharacter(state);
  }
}

// A port on Windows stays open when the modem goes quiet; the modem says NO CARRIER in words.
bool PortFile::HungUp() {
  return !IsOpen();
}

void PortFile::Close() {
  if (!IsOpen()) throw InOutError(kFileNotOpen);
  const HANDLE handle = AsHandle(handle_);
  if (device_) {
    // A quick hang-up must not eat the line the modem has not taken yet, nor may a stalled line
    // hold up the release: the output queue gets the line's time to empty, after a failed write
    // none.
    bool drained = false;
    if (!write_failed_) {
      const Clock::time_point deadline =
          Clock::now() + DeviceWaitBound(0, bits_per_second_, bits_per_character_);
      for (;;) {
        COMSTAT status{};
        DWORD errors = 0;
        // A driver that cannot tell has nothing we could wait for.
        if (!::ClearCommError(handle, &errors, &status) || status.cbOutQue == 0) {
          drained = true;
          break;
        }
        if (Clock::now() >= deadline) break;
        ::Sleep(5);
      }
    }
    if (!drained) ::PurgeComm(handle, PURGE_TXABORT | PURGE_TXCLEAR);
    // Closing drops DTR as well; said here as well for drivers that keep it. Best effort: some
    // drivers (Wine's among them) do not take line functions.
    ::EscapeCommFunction(handle, CLRDTR);
  }
  handle_ = nullptr;
  device_ = false;
  if (!::CloseHandle(handle)) throw InOutError(WindowsErrorCode(::GetLastError()));
}

}  // namespace pelmora
