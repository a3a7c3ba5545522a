// The [Ports] and [Fax] values of a settings file anyone may have edited, against the plain
// reference reader: a port leads where its key says or to its standard device, and the fax
// answer's settings are always usable ones.
// Input: a port name (see fuzz_input.h), then the file's text.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "platform/int_conversion.h"
#include "reference_profile.h"
#include "settings/fax_settings.h"
#include "settings/port_map.h"

using namespace pelmora;
using namespace pelmora::fuzz;

namespace {

// n of "COMn:" (any case, leading zeros allowed), or 0 for any other name or an n past an int.
long long PortNumber(std::string_view name) {
  if (name.size() < 5 || !SameName(name.substr(0, 3), "COM") || name.back() != ':') return 0;
  long long number = 0;
  for (const char c : name.substr(3, name.size() - 4)) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
    if (number > 2147483647) return 0;
  }
  return number;
}

std::string Value(const Profile& profile, std::string_view section, std::string_view key,
                  std::string_view fallback, std::size_t buffer_size) {
  return Lookup(profile, section, key).value_or(std::string(fallback)).substr(0, buffer_size - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const std::string_view port = input.Field();
  const std::string_view text = input.Rest();
  const Profile reference = Parse(text);
  const std::string path = AsFile(text);

  const long long number = PortNumber(port);
  std::string device;
  if (number > 0) {
    device = Value(reference, "Ports", "COM" + std::to_string(number), "", 2048);
    if (device.empty()) device = "/dev/ttyS" + std::to_string(number - 1);
  }
  if (PortDevicePath(port, path) != device) std::abort();

  const FaxAnswerSettings fax = ReadFaxAnswerSettings(path);
  const bool receive = StrToIntDef(Value(reference, "Fax", "ReceiveAfterCall", "0", 256), 0) != 0;
  const std::int32_t minutes = StrToIntDef(Value(reference, "Fax", "WaitMinutes", "", 256), 5);
  if (fax.ReceiveAfterCall != receive || fax.WaitMinutes != (minutes >= 1 ? minutes : 5)) {
    std::abort();
  }
  return 0;
}
