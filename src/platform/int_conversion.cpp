/*
 * Converts text to a 32-bit integer in one pass from left to right: spaces, sign, base prefix,
 * then digits. TryStrToInt does all the parsing and answers nothing on failure; StrToInt turns
 * that into a ConvertError, StrToIntDef into the fallback. No state is kept between calls.
 */
#include "platform/int_conversion.h"

#include <string>

#include "platform/errors.h"

namespace pelmora {

namespace {

int DigitValue(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  }
  // A digit too large for the base counts as no digit: 'a' gives 10 in hexadecimal but -1 in
  // decimal.
  return value < base ? value : -1;
}

}  // namespace

std::optional<std::int32_t> TryStrToInt(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;

  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }

  int base = 10;
  if (pos < text.size() && (text[pos] == '$' || text[pos] == 'x' || text[pos] == 'X')) {
    base = 16;
    pos += 1;
  } else if (pos + 1 < text.size() && text[pos] == '0' &&
             (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
    base = 16;
    pos += 2;
  }

  if (pos == text.size()) return std::nullopt;  // no digits at all

  // The magnitude may reach 2^31 (for the negative end); anything beyond is out of range, so stop
  // accumulating there to keep long digit runs from overflowing.
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;
  std::int64_t magnitude = 0;
  for (; pos < text.size(); ++pos) {
    const int digit = DigitValue(text[pos], base);
    if (digit < 0) return std::nullopt;
    // The last step taken starts from at most 2^31, so its result, at most 2^31 * 16 + 15, fits 64
    // bits.
    if (magnitude <= kLimit) magnitude = magnitude * base + digit;
  }

  if (negative) {
    if (magnitude > kLimit) return std::nullopt;
    return static_cast<std::int32_t>(-magnitude);
  }
  // 2147483648 is refused here, while -2147483648 passes above.
  if (magnitude >= kLimit) return std::nullopt;
  return static_cast<std::int32_t>(magnitude);
}

std::int32_t StrToInt(std::string_view text) {
  if (auto value = TryStrToInt(text)) return *value;
  throw ConvertError("'" + std::string(text) + "' is not a valid integer value");
}

std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback) {
  return TryStrToInt(text).value_or(fallback);
}

}  // namespace pelmora
