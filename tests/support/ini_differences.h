#pragma once
// INI cases whose answer under Wine's profile functions differs from the Linux layer's, each
// named and given the answer Wine gives and the reason. A test asks ExpectedIniAnswer for the
// answer to check: the Linux build always checks its own answer, the Windows build the one listed
// here, so each build is held to an exact answer and a case whose answer changes fails.
//
// Windows' documentation of GetPrivateProfileString and WritePrivateProfileString describes
// neither the file's layout on a write nor how odd lines read; the Linux layer keeps the file's
// own bytes and reads such lines as Windows itself does. Wine rebuilds the whole file from its own
// parse on every write (CR LF line ends, blank lines and blanks around names dropped) and parses
// odd lines its own way, so for these cases the Linux layer is the one that matches Windows.

#include <iostream>
#include <set>
#include <string>
#include <string_view>

namespace pelmora::test_support {

#ifdef _WIN32
struct IniDifference {
  std::string_view name;
  std::string_view windows_answer;
  std::string_view reason;
};

inline constexpr std::string_view kRewrites =
    "Wine writes the whole file anew in its own layout; Windows changes only the value's line";

inline const IniDifference kIniDifferences[] = {
    {"tab around a passed name counts", "hello",
     "Wine trims tabs around a passed name too; Windows trims blanks only"},
    {"comment line is no key", "yes", "Wine reads a ';' line as a key; Windows skips it"},
    {"high bytes in names and values", "d",
     "Wine compares names after converting them to Unicode in its own code page, not byte for "
     "byte"},
    {"section name ends at first ']'", "d",
     "Wine wants ']' at the end of a section line; Windows ends the name at the first ']'"},
    {"section line without ']'", "d", "Wine takes no section line without ']'"},
    {"empty section name", "d", "Wine does not look up a section named \"\""},
    {"lines before the first section", "lost",
     "Wine reads keys before the first section as section \"\"; Windows finds none"},
    {"new file; names trimmed, value exact", std::string_view("[Sec ]\r\nKey  =v\xE9 \r\n"),
     "Wine keeps the blanks around the names passed and drops those before the value; Windows "
     "stores names trimmed and the value as given"},
    {"existing key: only its value changes", "; top\r\n[Config]\r\ncomport=7\r\nOther=x\r\n",
     kRewrites},
    {"existing key: NUL and CR line ends kept", "[A]\r\nx=c\r\nz=1\r\n", kRewrites},
    {"new key after trailing comment, before blank line and next section",
     "[A]\r\nx=1\r\n; note\r\nz=3\r\n[B]\r\ny=2\r\n", kRewrites},
    {"new key into a section with only a header", "[A]\r\nk=v\r\n[B]\r\n", kRewrites},
    {"key line without '=' replaced", "[A]\r\nK=v\r\nB=1\r\n", kRewrites},
    {"real key preferred over a line without '='", "[A]\r\nk=2\r\nk=1\r\n", kRewrites},
    {"new section at end, no blank line", "[A]\r\nx=1\r\n[B]\r\ny=2\r\n", kRewrites},
    {"blanks of a written value", "[A]\r\nOne=5\r\nTwo=\r\n",
     "Wine drops the blanks around a value it writes; Windows stores the value as given"},
    {"emptied seconds written as blanks", "AutoHangUpSek=\r\n",
     "Wine drops the blanks around a value it writes; Windows stores the value as given"},
    {"typed writes", "[S]\r\nNeg=-2147483648\r\nYes=1\r\nNo=0\r\nText=t \r\n",
     "Wine drops the blanks before a value it writes; Windows stores the value as given"},
    {"settings round trip",
     "[Config]\r\nComPort=0\r\nWaitTime=-3\r\nFaxNr=012 345\r\nNrTBilReg=caf\xE9\r\n"
     "AutoHangUp=1\r\nAutoHangUpSek=5 \r\n",
     "Wine drops the blanks before a value it writes; Windows stores the value as given"},
};
#endif

// The answer this build's profile functions are to give in case `name`.
inline std::string ExpectedIniAnswer(std::string_view name, std::string_view linux_answer) {
#ifdef _WIN32
  static std::set<std::string_view> reported;
  for (const IniDifference& d : kIniDifferences) {
    if (d.name != name) continue;
    if (reported.insert(d.name).second) {
      std::cout << "INI difference: " << d.name << ": " << d.reason << '\n';
    }
    return std::string(d.windows_answer);
  }
#else
  static_cast<void>(name);
#endif
  return std::string(linux_answer);
}

}  // namespace pelmora::test_support
