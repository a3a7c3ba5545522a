#pragma once
// Text from the programs we run (efax), written in the character set of the user's locale and
// taken into the core's Windows-1252. The character set is the one the locale in the environment
// names, since that is what a child started from here writes in, whatever locale this process set.

#include <string>
#include <string_view>

namespace pelmora {

// The character set of the locale the environment (LC_ALL, LC_CTYPE, LANG) names, as the C library
// names it: "UTF-8", "ISO-8859-1", "ANSI_X3.4-1968" for the C locale, or for a locale that is not
// installed, which a child falls back to as well.
std::string EnvironmentCodeset();

// `text` in `codeset` as Windows-1252. What does not decode, or has no byte in the code page,
// becomes '?', and so does a line break or NUL not written as its own byte; an unknown character
// set is read as ASCII.
std::string LocaleTextToCp1252(std::string_view text, const std::string& codeset);

}  // namespace pelmora
