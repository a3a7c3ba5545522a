#include "settings/history_settings.h"

#include <algorithm>

#include "platform/ini_profile.h"
#include "platform/int_conversion.h"

namespace pelmora {
namespace {

constexpr std::size_t kValueSize = 256;

}  // namespace

std::int32_t ReadAskBeforeCallingAgainDays(const std::string& ini_path) {
  const std::string text =
      ReadProfileString(kHistorySection, kKeyAskBeforeCallingAgainDays, "", kValueSize, ini_path);
  return std::max(StrToIntDef(text, kDefaultAskBeforeCallingAgainDays), std::int32_t{0});
}

}  // namespace pelmora
