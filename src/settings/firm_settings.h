#pragma once
// The firm's calls, in a section of their own beside [Config]: whether this desk's modem makes
// the calls of the firm's other desks too (ServeFirm), whether this desk calls through its own
// modem or hands its calls to the firm's (Modem=own|firm), and how long a handed call may wait.
// Both need [History] Server: the queue is kept there. Read afresh at every call.

#include <cstdint>
#include <string>
#include <string_view>

namespace pelmora {

inline constexpr std::string_view kCallsSection = "Calls";
inline constexpr std::string_view kKeyServeFirm = "ServeFirm";
inline constexpr std::string_view kKeyModem = "Modem";
inline constexpr std::string_view kKeyFirmWaitMinutes = "FirmWaitMinutes";

inline constexpr std::string_view kModemOwn = "own";
inline constexpr std::string_view kModemFirm = "firm";
inline constexpr std::int32_t kDefaultFirmWaitMinutes = 10;

struct FirmCallSettings {
  bool ServeFirm = false;
  bool FirmModem = false;  // Modem=firm
  std::int32_t FirmWaitMinutes = kDefaultFirmWaitMinutes;
};

// The values in `ini_path`. ServeFirm is on for any whole number but 0; Modem is "firm" (any case)
// or, for anything else, this desk's own; a FirmWaitMinutes that is no whole number of at least
// one minute gives the default.
FirmCallSettings ReadFirmCallSettings(const std::string& ini_path);

// Writes ServeFirm as 1 or 0; false when the file refuses it.
bool WriteServeFirm(const std::string& ini_path, bool on);

}  // namespace pelmora
