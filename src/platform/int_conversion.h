#pragma once
// The whole-number rule, the one conversion of text to integer in the program: any leading blanks,
// an optional sign, then decimal digits, or hexadecimal digits after "$", "x", "X", "0x" or "0X";
// nothing may follow, and the value must fit a 32-bit integer.

#include <cstdint>
#include <optional>
#include <string_view>

namespace pelmora {

std::optional<std::int32_t> TryStrToInt(std::string_view text);

// Strict form: raises ConvertError "'<text>' is not a valid integer value".
std::int32_t StrToInt(std::string_view text);

// Lenient form: `fallback` when the text does not convert.
std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback);

}  // namespace pelmora
