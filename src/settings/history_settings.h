#pragma once
// The history's settings, in a section of their own beside [Config]: how recent an answer must be
// for Ring Upp to ask before paying for the same number again, read afresh at every call; and the
// server the firm's desks share their history on, read as the program starts.

#include <cstdint>
#include <string>
#include <string_view>

namespace pelmora {

inline constexpr std::string_view kHistorySection = "History";
inline constexpr std::string_view kKeyAskBeforeCallingAgainDays = "AskBeforeCallingAgainDays";
inline constexpr std::string_view kKeyServer = "Server";

inline constexpr std::int32_t kDefaultAskBeforeCallingAgainDays = 30;

// AskBeforeCallingAgainDays in `ini_path`, by the whole-number rule: a text that does not convert
// gives the default; 0, or a negative number, turns the question off and gives 0.
std::int32_t ReadAskBeforeCallingAgainDays(const std::string& ini_path);

// Server in `ini_path`: a PostgreSQL connection string or postgresql:// address, UTF-8, blanks
// around it trimmed; "" (the default) keeps the history on this computer alone.
std::string ReadHistoryServer(const std::string& ini_path);

}  // namespace pelmora
