#pragma once
// The fax answer's settings, in a section of their own beside [Config]: whether the registry's
// answer comes back to this modem, and how long to wait for it. Read afresh whenever a call ends.

#include <cstdint>
#include <string>
#include <string_view>

namespace pelmora {

inline constexpr std::string_view kFaxSection = "Fax";
inline constexpr std::string_view kKeyReceiveAfterCall = "ReceiveAfterCall";
inline constexpr std::string_view kKeyWaitMinutes = "WaitMinutes";

inline constexpr bool kDefaultReceiveAfterCall = false;
inline constexpr std::int32_t kDefaultWaitMinutes = 5;

struct FaxAnswerSettings {
  bool ReceiveAfterCall = kDefaultReceiveAfterCall;
  std::int32_t WaitMinutes = kDefaultWaitMinutes;
};

// The values in `ini_path`. ReceiveAfterCall is on for any whole number but 0; a WaitMinutes that
// is no whole number of at least one minute gives the default.
FaxAnswerSettings ReadFaxAnswerSettings(const std::string& ini_path);

// Writes ReceiveAfterCall as 1 or 0; false when the file refuses it.
bool WriteReceiveAfterCall(const std::string& ini_path, bool on);

}  // namespace pelmora
