/*
 * Turns the text of two ini keys into a FaxAnswerSettings whose wait is at least one minute, and
 * writes the on/off key back in a form the reader takes.
 */
#include "settings/fax_settings.h"

#include "platform/ini_profile.h"
#include "platform/int_conversion.h"

namespace pelmora {
namespace {

constexpr std::size_t kValueSize = 256;

}  // namespace

FaxAnswerSettings ReadFaxAnswerSettings(const std::string& ini_path) {
  ProfilePass pass(ini_path);
  constexpr std::string_view kKeys[] = {kKeyReceiveAfterCall, kKeyWaitMinutes};
  pass.Expect(kFaxSection, kKeys);
  FaxAnswerSettings settings;
  settings.ReceiveAfterCall =
      StrToIntDef(pass.Read(kFaxSection, kKeyReceiveAfterCall, "0", kValueSize), 0) != 0;
  const std::int32_t minutes =
      StrToIntDef(pass.Read(kFaxSection, kKeyWaitMinutes, "", kValueSize), kDefaultWaitMinutes);
  // WaitMinutes=0 or -3 converts, so the fallback above does not catch it; this test turns it into
  // 5, while 1 is kept.
  settings.WaitMinutes = minutes >= 1 ? minutes : kDefaultWaitMinutes;
  return settings;
}

bool WriteReceiveAfterCall(const std::string& ini_path, bool on) {
  return WriteProfileString(kFaxSection, kKeyReceiveAfterCall, on ? "1" : "0", ini_path);
}

}  // namespace pelmora
