#pragma once
// The settings file: where it lives, its keys and defaults, and the passes that read and write it.
// Nothing is cached: every pass opens the file, works through it and lets it go.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelmora {

inline constexpr std::string_view kConfigSection = "Config";
inline constexpr std::string_view kKeyComPort = "ComPort";
inline constexpr std::string_view kKeyWaitTime = "WaitTime";
inline constexpr std::string_view kKeyFaxNr = "FaxNr";
inline constexpr std::string_view kKeyNrTBilReg = "NrTBilReg";
inline constexpr std::string_view kKeyAutoHangUp = "AutoHangUp";
inline constexpr std::string_view kKeyAutoHangUpSek = "AutoHangUpSek";
// The keys in the order the passes work through them.
inline constexpr std::array<std::string_view, 6> kConfigKeys = {
    kKeyComPort, kKeyWaitTime, kKeyFaxNr, kKeyNrTBilReg, kKeyAutoHangUp, kKeyAutoHangUpSek};

inline constexpr std::int32_t kDefaultComPort = 1;
inline constexpr std::int32_t kDefaultWaitTime = 1;
inline constexpr std::string_view kDefaultFaxNr = "";
inline constexpr std::string_view kDefaultNrTBilReg = "0771252525";
inline constexpr bool kDefaultAutoHangUp = false;
inline constexpr std::string_view kDefaultAutoHangUpSek = "30";

// The settings as the call logic uses them.
struct CallSettings {
  std::string PortName;  // "COM" + port number + ":", the number as read
  std::int32_t PauseUnits = 0;
  std::string FaxNumber;
  std::string RegistryNumber;
  bool AutoHangUpOn = false;
  std::int32_t AutoHangUpSeconds = 0;
};

// The six values as the settings dialog shows and stores them.
struct StoredSettings {
  std::int32_t ComPort = kDefaultComPort;
  std::int32_t WaitTime = kDefaultWaitTime;
  std::string FaxNr{kDefaultFaxNr};
  std::string NrTBilReg{kDefaultNrTBilReg};
  bool AutoHangUp = kDefaultAutoHangUp;
  std::string AutoHangUpSek{kDefaultAutoHangUpSek};  // text, blanks included
};

// The settings file of the program at `executable_path`: its extension (from the last '.' of the
// file name) replaced by ".ini", or ".ini" appended, and the file name lower-cased (letters A to Z
// only). Folders keep their case, since this file system tells cases apart.
std::string IniPathFor(std::string_view executable_path);

// The settings file beside the running program.
std::string ProgramIniPath();

// Each pass below reads the file once and parses it once.

// Reads the keys in file order into `settings`, each field as soon as its key is read. An
// AutoHangUpSek that is not a whole number raises ConvertError, and AutoHangUpSeconds keeps its
// value; the fields before it are already updated.
void LoadSettings(const std::string& ini_path, CallSettings& settings);

// The values for the settings dialog, each key with its default.
StoredSettings ReadStoredSettings(const std::string& ini_path);

// Writes the six keys in file order; a refused write raises IniWriteError at that key, and the keys
// before it stay written.
void WriteStoredSettings(const std::string& ini_path, const StoredSettings& values);

// Writes the reset values (the defaults) in file order.
void ResetDefaults(const std::string& ini_path);

}  // namespace pelmora
