// The INI reader against a plain reference reader: the same value for any file and any names,
// looked up alone in memory and together through one pass over a file.
// Input: section, two keys (see fuzz_input.h), then the file's text.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "platform/ini_profile.h"
#include "platform/ini_text.h"
#include "reference_profile.h"

using namespace pelmora;
using namespace pelmora::fuzz;

namespace {

constexpr std::size_t kBufferSize = 2048;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const std::string_view section = input.Field();
  const std::array<std::string_view, 2> keys = {input.Field(), input.Field()};
  const std::string_view text = input.Rest();
  const Profile reference = Parse(text);

  ProfilePass pass(AsFile(text));
  pass.Expect(section, keys);
  for (std::string_view key : keys) {
    const std::optional<std::string> expected = Lookup(reference, section, key);
    const std::optional<std::string_view> found = FindProfileValue(text, section, key);
    if (found.has_value() != expected.has_value() || (found && *found != *expected)) std::abort();

    const std::string read = pass.Read(section, key, "dflt", kBufferSize);
    if (read != expected.value_or("dflt").substr(0, kBufferSize - 1)) std::abort();
  }
  return 0;
}
