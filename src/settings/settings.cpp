/*
 * Derives the settings file's path from the program's and moves the values between that file and
 * two structs. LoadSettings builds on ReadStoredSettings and ResetDefaults on WriteStoredSettings,
 * so one function does all the reading of keys and one all the writing. The hang-up seconds travel
 * as text and become a number only in LoadSettings, which lets the other reader return text that
 * is no number.
 */
#include "settings/settings.h"

#include "platform/ascii.h"
#include "platform/ini_file.h"
#include "platform/int_conversion.h"
#include "platform/program_files.h"
#include "settings/settings_location.h"

namespace pelmora {

std::string IniPathFor(std::string_view executable_path) {
  std::string path(executable_path);
  const std::size_t slash = path.find_last_of(kFolderSeparators);
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;

  const std::size_t dot = path.rfind('.');
  // A dot in a folder name is no extension: "/opt/app.d/Pelmora" loses nothing and becomes
  // "/opt/app.d/pelmora.ini".
  if (dot != std::string::npos && dot >= name_start) path.erase(dot);
  path += ".ini";

  for (std::size_t i = name_start; i < path.size(); ++i) {
    path[i] = AsciiLower(path[i]);
  }
  return path;
}

std::string ProgramIniPath() {
  const std::string executable = RunningProgramPath();
  // With no program path known, the bare name is relative to the current folder.
  if (executable.empty()) return "pelmora.ini";
  return IniPathFor(executable);
}

void LoadSettings(const std::string& ini_path, CallSettings& settings) {
  // Reads never fail, so reading all keys first leaves the same fields set as reading them one by
  // one would; only the conversion of the seconds can stop the pass, and it comes last.
  const StoredSettings stored = ReadStoredSettings(ini_path);
  // The colon completes the "COMn:" form that PortDevicePath expects.
  settings.PortName = "COM" + std::to_string(stored.ComPort) + ":";
  settings.PauseUnits = stored.WaitTime;
  settings.FaxNumber = stored.FaxNr;
  settings.RegistryNumber = stored.NrTBilReg;
  settings.AutoHangUpOn = stored.AutoHangUp;
  // Strict on purpose: a bad value here is reported rather than quietly replaced.
  settings.AutoHangUpSeconds = StrToInt(stored.AutoHangUpSek);
}

StoredSettings ReadStoredSettings(const std::string& ini_path) {
  const IniFile ini(ini_path, kConfigSection, kConfigKeys);
  StoredSettings values;
  values.ComPort = ini.ReadInteger(kConfigSection, kKeyComPort, kDefaultComPort);
  values.WaitTime = ini.ReadInteger(kConfigSection, kKeyWaitTime, kDefaultWaitTime);
  values.FaxNr = ini.ReadString(kConfigSection, kKeyFaxNr, kDefaultFaxNr);
  values.NrTBilReg = ini.ReadString(kConfigSection, kKeyNrTBilReg, kDefaultNrTBilReg);
  values.AutoHangUp = ini.ReadBool(kConfigSection, kKeyAutoHangUp, kDefaultAutoHangUp);
  values.AutoHangUpSek = ini.ReadString(kConfigSection, kKeyAutoHangUpSek, kDefaultAutoHangUpSek);
  return values;
}

void WriteStoredSettings(const std::string& ini_path, const StoredSettings& values) {
  // Has to precede the first write, which needs the folder to be there.
  MakeUserSettingsFolder(ini_path);
  const IniFile ini(ini_path, kConfigSection, kConfigKeys);
  ini.WriteInteger(kConfigSection, kKeyComPort, values.ComPort);
  ini.WriteInteger(kConfigSection, kKeyWaitTime, values.WaitTime);
  ini.WriteString(kConfigSection, kKeyFaxNr, values.FaxNr);
  ini.WriteString(kConfigSection, kKeyNrTBilReg, values.NrTBilReg);
  ini.WriteBool(kConfigSection, kKeyAutoHangUp, values.AutoHangUp);
  ini.WriteString(kConfigSection, kKeyAutoHangUpSek, values.AutoHangUpSek);
}

void ResetDefaults(const std::string& ini_path) {
  // The struct's initialisers are the same constants ReadStoredSettings falls back on.
  WriteStoredSettings(ini_path, StoredSettings{});
}

}  // namespace pelmora
