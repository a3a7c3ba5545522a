#pragma once
// The history's settings, in a section of their own beside [Config]: how recent an answer must be
// for Ring Upp to ask before paying for the same number again, and how long the shared history's
// server may have been away before Ring Upp asks before calling blind, both read afresh at every
// call; and the server the firm's desks share their history on, read as the program starts.

#include <cstdint>
#include <string>
#include <string_view>

namespace pelmora {

inline constexpr std::string_view kHistorySection = "History";
inline constexpr std::string_view kKeyAskBeforeCallingAgainDays = "AskBeforeCallingAgainDays";
inline constexpr std::string_view kKeyAskWhenNotReachedMinutes = "AskWhenNotReachedMinutes";
inline constexpr std::string_view kKeyServer = "Server";

inline constexpr std::int32_t kDefaultAskBeforeCallingAgainDays = 30;
// A lookup at another desk in the minutes before the server went away is unknown here: a few
// minutes leave a short blip unasked, and ask at every call of a longer outage.
inline constexpr std::int32_t kDefaultAskWhenNotReachedMinutes = 5;

// AskBeforeCallingAgainDays in `ini_path`, by the whole-number rule: a text that does not convert
// gives the default; 0, or a negative number, turns the question off and gives 0.
std::int32_t ReadAskBeforeCallingAgainDays(const std::string& ini_path);

// AskWhenNotReachedMinutes in `ini_path`, by the same rule: with [History] Server set, Ring Upp
// asks before calling when the server has not answered for more than these minutes (or never has),
// as a colleague's lookup of the number since then is unknown here; 0 turns the question off.
std::int32_t ReadAskWhenNotReachedMinutes(const std::string& ini_path);

// Server in `ini_path`: a PostgreSQL connection string or postgresql:// address, UTF-8, blanks
// around it trimmed; "" (the default) keeps the history on this computer alone.
std::string ReadHistoryServer(const std::string& ini_path);

}  // namespace pelmora
