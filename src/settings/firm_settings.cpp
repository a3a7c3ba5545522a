/*
 * Reads three keys into one FirmCallSettings, each with its own fallback, so that a bad value in
 * one leaves the others as set, and writes ServeFirm back.
 */
#include "settings/firm_settings.h"

#include "platform/ascii.h"
#include "platform/ini_profile.h"
#include "platform/int_conversion.h"

namespace pelmora {
namespace {

constexpr std::size_t kValueSize = 256;

}  // namespace

FirmCallSettings ReadFirmCallSettings(const std::string& ini_path) {
  ProfilePass pass(ini_path);
  constexpr std::string_view kKeys[] = {kKeyServeFirm, kKeyModem, kKeyFirmWaitMinutes};
  pass.Expect(kCallsSection, kKeys);
  FirmCallSettings settings;
  settings.ServeFirm =
      StrToIntDef(pass.Read(kCallsSection, kKeyServeFirm, "0", kValueSize), 0) != 0;
  std::string modem = pass.Read(kCallsSection, kKeyModem, kModemOwn, kValueSize);
  // The comparison below is exact, so case is folded first: "FIRM" matches, while "firma" leaves
  // FirmModem false.
  for (char& c : modem) c = AsciiLower(c);
  settings.FirmModem = modem == kModemFirm;
  const std::int32_t minutes = StrToIntDef(
      pass.Read(kCallsSection, kKeyFirmWaitMinutes, "", kValueSize), kDefaultFirmWaitMinutes);
  // A 0 or -1 converts and so gets past the fallback; here it becomes 10.
  settings.FirmWaitMinutes = minutes >= 1 ? minutes : kDefaultFirmWaitMinutes;
  return settings;
}

bool WriteServeFirm(const std::string& ini_path, bool on) {
  return WriteProfileString(kCallsSection, kKeyServeFirm, on ? "1" : "0", ini_path);
}

}  // namespace pelmora
