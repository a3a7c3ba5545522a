// The whole-number rule against a small reference built on strtoull(): blanks, a sign, decimal
// digits or hexadecimal ones after "$", "x", "X", "0x" or "0X", nothing after them, and a value
// that fits 32 bits.

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/errors.h"
#include "platform/int_conversion.h"

using namespace pelmora;

namespace {

// Strips the blanks, one sign and one prefix in that order, then converts what is left: " -$1F"
// becomes "1F" in base 16, which is 31, and returns -31.
std::optional<std::int32_t> Reference(std::string_view text) {
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::nullopt;
  text.remove_prefix(start);
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  for (std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
    if (text.starts_with(prefix)) {
      base = 16;
      text.remove_prefix(prefix.size());
      // One prefix at most: "0xx1" leaves "x1", which the digit check refuses.
      break;
    }
  }
  if (text.empty()) return std::nullopt;
  const std::string digits(text);
  // This must come before strtoull(), which would itself skip white space, take another sign or
  // "0x", and stop quietly at the first character it can't use.
  for (char c : digits) {
    const bool decimal = c >= '0' && c <= '9';
    const bool hex = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!decimal && !(base == 16 && hex)) return std::nullopt;
  }
  // strtoull() sets errno on overflow but does not clear it on success, so an old ERANGE would
  // refuse a good number.
  errno = 0;
  const unsigned long long magnitude = std::strtoull(digits.c_str(), nullptr, base);
  if (errno == ERANGE) return std::nullopt;
  if (negative) {
    // The negative side reaches one further: "-2147483648" fits, "2147483648" does not.
    if (magnitude > 2147483648ULL) return std::nullopt;
    return static_cast<std::int32_t>(-static_cast<long long>(magnitude));
  }
  if (magnitude > 2147483647ULL) return std::nullopt;
  return static_cast<std::int32_t>(magnitude);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::int32_t> expected = Reference(text);
  if (TryStrToInt(text) != expected) std::abort();
  if (StrToIntDef(text, 12345) != expected.value_or(12345)) std::abort();
  bool raised = false;
  try {
    // A number never equals an empty optional, so returning anything for refused text aborts here;
    // the check after the catch finds a throw on good text.
    if (StrToInt(text) != expected) std::abort();
  } catch (const ConvertError&) {
    raised = true;
  }
  if (raised == expected.has_value()) std::abort();
  return 0;
}
