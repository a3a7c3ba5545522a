/*
 * Reads the history's keys one at a time: the two limits come out as 0 or more, the server as
 * trimmed UTF-8 text that Session tests for emptiness to decide on sharing.
 */
#include "settings/history_settings.h"

#include <algorithm>

#include "platform/cp1252.h"
#include "platform/ini_profile.h"
#include "platform/int_conversion.h"

namespace pelmora {
namespace {

constexpr std::size_t kValueSize = 256;
constexpr std::size_t kServerSize = 2048;  // a connection string with its options

}  // namespace

std::int32_t ReadAskBeforeCallingAgainDays(const std::string& ini_path) {
  const std::string text =
      ReadProfileString(kHistorySection, kKeyAskBeforeCallingAgainDays, "", kValueSize, ini_path);
  // Session::MayCall tests the limit against 0 to see whether to ask, so -3 has to become 0 here.
  return std::max(StrToIntDef(text, kDefaultAskBeforeCallingAgainDays), std::int32_t{0});
}

std::int32_t ReadAskWhenNotReachedMinutes(const std::string& ini_path) {
  const std::string text =
      ReadProfileString(kHistorySection, kKeyAskWhenNotReachedMinutes, "", kValueSize, ini_path);
  return std::max(StrToIntDef(text, kDefaultAskWhenNotReachedMinutes), std::int32_t{0});
}

std::string ReadHistoryServer(const std::string& ini_path) {
  std::string server = ReadProfileString(kHistorySection, kKeyServer, "", kServerSize, ini_path);
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!server.empty() && blank(server.back())) server.pop_back();
  std::size_t start = 0;
  while (start < server.size() && blank(server[start])) ++start;
  // A text of blanks alone is already empty by now, so start stays 0 and substr is still in range;
  // "  host=a " gives "host=a".
  return Cp1252ToUtf8(server.substr(start));
}

}  // namespace pelmora
