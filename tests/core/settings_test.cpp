/*
 * Checks the settings file from its path and exact bytes to the values the program works with.
 * WriteStoredSettings and ResetDefaults are compared with the expected text, ReadStoredSettings
 * reads the stored form back, and LoadSettings turns a file into CallSettings. The readers for the
 * [Fax] and [History] sections have tables of their own. Bad values are met in two ways: most
 * numbers fall back to a default, while AutoHangUpSek is kept as text and raises ConvertError when
 * it is converted. The tests that touch files work in a TempFolder.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "ini_differences.h"
#include "platform/errors.h"
#include "settings/fax_settings.h"
#include "settings/history_settings.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

namespace fs = std::filesystem;

using test_support::ExpectedIniAnswer;
using test_support::ReadBytes;
using test_support::TempFolder;
using test_support::WriteBytes;

// The order of the keys and the CRLF line ends are part of what is checked. A changed default in
// StoredSettings has to be changed here too, and in the expected values of kLoadCases.
constexpr std::string_view kDefaultFile =
    "[Config]\r\nComPort=1\r\nWaitTime=1\r\nFaxNr=\r\nNrTBilReg=0771252525\r\nAutoHangUp=0\r\n"
    "AutoHangUpSek=30\r\n";

// The folder stays as it is; in the file name the last extension gives way to .ini and ASCII
// letters become lower case. So a.b.c gives a.b.ini, the dot in my.app is not taken for an
// extension, and the byte C9 stays while the T beside it becomes t.
TEST(SettingsPath, IniPathFor) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/opt/Tools/Pelmora", "/opt/Tools/pelmora.ini"},
      {"/opt/my.app/Pelmora", "/opt/my.app/pelmora.ini"},
      {"/x/PELMORA.EXE", "/x/pelmora.ini"},
      {"/x/a.b.c", "/x/a.b.ini"},
      {"Pelmora.exe", "pelmora.ini"},
      {"/X/Y/\xC9T\xC9.bin", "/X/Y/\xC9t\xC9.ini"},
  };
  for (const auto& [exe, ini] : cases) {
    SCOPED_TRACE(std::string(exe));
    EXPECT_EQ(IniPathFor(exe), ini);
  }
}

TEST(SettingsPath, ProgramIniPathLiesBesideTheRunningProgram) {
  // The name comes from the running program, here the test program itself, so renaming that target
  // means changing the names expected below.
  const std::string path = ProgramIniPath();
#ifdef _WIN32
  EXPECT_EQ(fs::path(path).filename(), "core_tests_windows.ini");
#else
  EXPECT_EQ(fs::path(path).filename(), "core_tests.ini");
#endif
  EXPECT_TRUE(fs::path(path).is_absolute());
}

TEST(SettingsWrite, DefaultsIntoNoFileGiveExactBytes) {
  TempFolder folder;
  const std::string written = folder.File("written.ini");
  const std::string reset = folder.File("reset.ini");
  // Two ways to the same bytes: writing a default-made StoredSettings and resetting a file that
  // does not exist.
  WriteStoredSettings(written, StoredSettings{});
  ResetDefaults(reset);
  EXPECT_EQ(ReadBytes(written), kDefaultFile);
  EXPECT_EQ(ReadBytes(reset), kDefaultFile);
}

TEST(SettingsWrite, ValuesRoundTripAndResetRestoresDefaults) {
  TempFolder folder;
  const std::string path = folder.File("s.ini");
  StoredSettings values;
  // A port of 0 and a negative pause are stored and read back as they are; neither function checks
  // ranges.
  values.ComPort = 0;
  values.WaitTime = -3;
  values.FaxNr = " 012 345 ";
  values.NrTBilReg = "caf\xE9";
  values.AutoHangUp = true;
  // Kept as text, so the trailing blank reaches the file; reading strips it and gives 5.
  values.AutoHangUpSek = "5 ";
  WriteStoredSettings(path, values);
  EXPECT_EQ(ReadBytes(path),
            ExpectedIniAnswer(
                "settings round trip",
                "[Config]\r\nComPort=0\r\nWaitTime=-3\r\nFaxNr= 012 345 \r\nNrTBilReg=caf\xE9\r\n"
                "AutoHangUp=1\r\nAutoHangUpSek=5 \r\n"));

  const StoredSettings read = ReadStoredSettings(path);
  EXPECT_EQ(read.ComPort, 0);
  EXPECT_EQ(read.WaitTime, -3);
  EXPECT_EQ(read.FaxNr, "012 345");  // stored with its blanks, read back stripped
  EXPECT_EQ(read.NrTBilReg, "caf\xE9");
  EXPECT_TRUE(read.AutoHangUp);
  EXPECT_EQ(read.AutoHangUpSek, "5");

  // The file already holds other values for all six keys, so equal bytes show that each was
  // replaced in its place and none added twice.
  ResetDefaults(path);
  EXPECT_EQ(ReadBytes(path), kDefaultFile);
}

TEST(SettingsWrite, RefusedWriteRaisesAtTheFirstKey) {
  TempFolder folder;
  // The folder does not exist, and the write must fail and not create it; the last check confirms
  // that.
  const std::string path = folder.File("missing/s.ini");
  // Caught by hand and not with EXPECT_THROW, because the message, which names the path, is
  // checked as well.
  try {
    WriteStoredSettings(path, StoredSettings{});
    FAIL() << "no error raised";
  } catch (const IniWriteError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
  }
  EXPECT_FALSE(fs::exists(folder.File("missing")));
}

TEST(SettingsRead, StoredSettingsFromNoFileAreTheDefaults) {
  TempFolder folder;
  const StoredSettings read = ReadStoredSettings(folder.File("none.ini"));
  // Compared with a default-made object and not with literals, so this test follows a changed
  // default by itself.
  const StoredSettings defaults;
  EXPECT_EQ(read.ComPort, defaults.ComPort);
  EXPECT_EQ(read.WaitTime, defaults.WaitTime);
  EXPECT_EQ(read.FaxNr, defaults.FaxNr);
  EXPECT_EQ(read.NrTBilReg, defaults.NrTBilReg);
  EXPECT_EQ(read.AutoHangUp, defaults.AutoHangUp);
  EXPECT_EQ(read.AutoHangUpSek, defaults.AutoHangUpSek);
}

// A file's contents and the CallSettings that LoadSettings should make of them.
struct LoadCase {
  const char* what;
  std::optional<std::string> file;  // nullopt: no file
  // COM, the stored number and a colon, whatever the number: 7 gives COM7: and -3 gives COM-3:.
  std::string port;
  std::int32_t pause;
  std::string fax;
  std::string registry;
  bool hang_up;
  std::int32_t seconds;
};

// Each row changes a few keys, and the rest show their defaults. Numbers may be hexadecimal: 0x2
// gives COM2: and $10 gives 16 seconds. Text that is no number falls back, so ComPort=COM4 gives
// COM1: and not COM4:. The row with all keys also shows that section and key names match in any
// case and that bare LF line ends are read.
const LoadCase kLoadCases[] = {
    {"no file", std::nullopt, "COM1:", 1, "", "0771252525", false, 30},
    {"hex port", "[Config]\r\nComPort=0x2\r\n", "COM2:", 1, "", "0771252525", false, 30},
    {"all keys",
     "[config]\nCOMPORT=7\nWaitTime=4\nFaxNr=0711\nNrTBilReg=999\nAutoHangUp=1\n"
     "AutoHangUpSek=45\n",
     "COM7:", 4, "0711", "999", true, 45},
    {"no range checks", "[Config]\r\nComPort=0\r\nWaitTime=-2\r\n", "COM0:", -2, "", "0771252525",
     false, 30},
    {"negative port", "[Config]\r\nComPort=-3\r\n", "COM-3:", 1, "", "0771252525", false, 30},
    {"lenient numbers fall back", "[Config]\r\nComPort=COM4\r\nWaitTime=\r\nAutoHangUp=yes\r\n",
     "COM1:", 1, "", "0771252525", false, 30},
    {"any non-zero is on", "[Config]\r\nAutoHangUp=2\r\n", "COM1:", 1, "", "0771252525", true, 30},
    {"seconds stored with a trailing blank", "[Config]\r\nAutoHangUpSek=5 \r\n", "COM1:", 1, "",
     "0771252525", false, 5},
    {"quoted seconds keep leading blanks, which convert", "[Config]\r\nAutoHangUpSek=\" 7\"\r\n",
     "COM1:", 1, "", "0771252525", false, 7},
    {"seconds in hex", "[Config]\r\nAutoHangUpSek=$10\r\n", "COM1:", 1, "", "0771252525", false,
     16},
};

TEST(SettingsLoad, Cases) {
  for (const auto& c : kLoadCases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const std::string path = folder.File("s.ini");
    // Without contents the file is not created at all, which is a different case from an empty
    // file.
    if (c.file) WriteBytes(path, *c.file);
    CallSettings settings;
    LoadSettings(path, settings);
    EXPECT_EQ(settings.PortName, c.port);
    EXPECT_EQ(settings.PauseUnits, c.pause);
    EXPECT_EQ(settings.FaxNumber, c.fax);
    EXPECT_EQ(settings.RegistryNumber, c.registry);
    EXPECT_EQ(settings.AutoHangUpOn, c.hang_up);
    EXPECT_EQ(settings.AutoHangUpSeconds, c.seconds);
  }
}

TEST(SettingsLoad, BadSecondsRaiseAfterEarlierFieldsAreLoaded) {
  // Blanks around an unquoted value are stripped before the conversion, so a value of two blanks
  // is reported as ''. A blank inside, as in 1 2, stays and makes the number invalid.
  const std::pair<std::string, std::string> cases[] = {
      {"AutoHangUpSek=\r\n", "''"},
      {"AutoHangUpSek=  \r\n", "''"},
      {"AutoHangUpSek=1 2\r\n", "'1 2'"},
      {"AutoHangUpSek=\"7 \"\r\n", "'7 '"},  // quotes keep the blank, which is refused
  };
  for (const auto& [line, quoted] : cases) {
    SCOPED_TRACE(line);
    TempFolder folder;
    const std::string path = folder.File("s.ini");
    WriteBytes(path,
               "[Config]\r\nComPort=3\r\nWaitTime=2\r\nFaxNr=01\r\nNrTBilReg=02\r\n"
               "AutoHangUp=1\r\n" +
                   line);
    CallSettings settings;
    // Neither the default, 30, nor a value in the file, so finding 99 afterwards proves that the
    // field was not touched before the error.
    settings.AutoHangUpSeconds = 99;
    try {
      LoadSettings(path, settings);
      // Unlike FAIL, this does not leave the function, so the checks below and the remaining cases
      // still run.
      ADD_FAILURE() << "no error raised";
    } catch (const ConvertError& e) {
      EXPECT_EQ(std::string(e.what()), quoted + " is not a valid integer value");
    }
    // The error leaves the object half loaded: the fields before the seconds already hold the
    // file's values. A caller that catches ConvertError has to reckon with that mix.
    EXPECT_EQ(settings.PortName, "COM3:");
    EXPECT_EQ(settings.PauseUnits, 2);
    EXPECT_EQ(settings.FaxNumber, "01");
    EXPECT_EQ(settings.RegistryNumber, "02");
    EXPECT_TRUE(settings.AutoHangUpOn);
    EXPECT_EQ(settings.AutoHangUpSeconds, 99);
  }
}

// [Fax] ReceiveAfterCall is on for any whole number but 0, in any form the whole-number rule reads;
// what is no whole number counts as 0.
TEST(FaxAnswerSettingsRead, ReceiveAfterCallIsOnForAnyWholeNumberButZero) {
  // The forms read include a sign, leading blanks and hexadecimal with $ or 0x. -0 and $0 are
  // still zero and so off, and 1.5 is not cut down to 1 but counts as 0.
  const struct {
    const char* value;  // the line's value; no line at all when null
    bool on;
  } cases[] = {
      {"1", true},    {"2", true},      {"-1", true},   {"255", true},        {"$10", true},
      {"0x1", true},  {"+7", true},     {"   3", true}, {"2147483647", true}, {"0", false},
      {"00", false},  {"-0", false},    {"$0", false},  {"", false},          {"ja", false},
      {"1.5", false}, {nullptr, false},
  };
  TempFolder folder;
  const std::string ini = folder.File("pelmora.ini");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? std::string("\"") + c.value + "\"" : std::string("no line"));
    // The same path is written anew for each case. A null value leaves the [Fax] heading with no
    // line under it, unlike the empty value, which has the key and nothing after the equals sign.
    WriteBytes(ini, std::string("[Fax]\r\n") +
                        (c.value ? std::string("ReceiveAfterCall=") + c.value + "\r\n" : ""));
    EXPECT_EQ(c.on, ReadFaxAnswerSettings(ini).ReceiveAfterCall);
  }
}

// [History] AskBeforeCallingAgainDays by the whole-number rule: what is no whole number gives the
// default, and 0 or less turns the question off.
TEST(HistorySettingsRead, AskBeforeCallingAgainDaysIsAWholeNumberOfDaysOrOff) {
  // 99999999999 does not fit in 32 bits and counts as no whole number, so it gives 30. -5 is a
  // number, and comes back as 0 rather than as itself.
  const struct {
    const char* value;  // the line's value; no line at all when null
    std::int32_t days;
  } cases[] = {
      {nullptr, 30}, {"", 30},  {"7", 7},    {"  7", 7},  {"$A", 10},          {"0x1E", 30},
      {"0", 0},      {"-5", 0}, {"sju", 30}, {"1.5", 30}, {"99999999999", 30}, {"365", 365},
  };
  TempFolder folder;
  const std::string ini = folder.File("pelmora.ini");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? std::string("\"") + c.value + "\"" : std::string("no line"));
    // Another section stands before [History], so the key has to be found in its own section and
    // not just at the top of the file.
    WriteBytes(ini,
               std::string("[Config]\r\nFaxNr=1\r\n[History]\r\n") +
                   (c.value ? std::string("AskBeforeCallingAgainDays=") + c.value + "\r\n" : ""));
    EXPECT_EQ(c.days, ReadAskBeforeCallingAgainDays(ini));
  }
}

}  // namespace
}  // namespace pelmora
