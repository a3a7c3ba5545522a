#pragma once
// Windows-1252, the single-byte character set of the settings file, the modem line and all text in
// the core. The window layer converts at its edge with these.

#include <string>
#include <string_view>

namespace pelmora {

// The Unicode code point of a Windows-1252 byte. The five bytes the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the same value, as Windows does.
char32_t Cp1252ToUnicode(unsigned char byte);

// The Windows-1252 byte of a code point; false when the code page has none.
bool UnicodeToCp1252(char32_t code_point, unsigned char& byte);

std::u32string DecodeCp1252(std::string_view bytes);

// Code points the code page lacks become `replacement`.
std::string EncodeCp1252(std::u32string_view text, char replacement = '?');

// UTF-8 (as file names come from the system) to Windows-1252; what does not decode or has no byte
// in the code page becomes `replacement`.
std::string Utf8ToCp1252(std::string_view utf8, char replacement = '?');

// Windows-1252 to UTF-8, for text shown outside the windows (a terminal).
std::string Cp1252ToUtf8(std::string_view bytes);

}  // namespace pelmora
