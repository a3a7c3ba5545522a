#pragma once
// What a serving desk makes of a request another desk put in the firm's queue, before anything of
// it reaches the modem: the registration as this desk's own entry would take it, and the code this
// desk's own keypad makes of it. Nothing else of a request is dialled.

#include <string>
#include <string_view>

namespace pelmora {

// The most bytes of a registration on the server that are looked at (six characters of at most
// two bytes each in UTF-8): a longer one is refused unread.
inline constexpr std::size_t kMostRegistrationBytes = 12;

struct CheckedRequest {
  std::string registration;  // Windows-1252, as the entry would hold it
  std::string code;          // made here, by this desk's keypad
  std::string refusal;       // Windows-1252; empty when the request may be dialled
};

// `registration` and `code` as the queue holds them (UTF-8). Refused: a registration that is not
// one the entry takes (three letters of the keypad, then up to three digits, '+', '-' or blanks),
// text that is not UTF-8 or has characters outside Windows-1252, a code that is not the one made
// here from the registration, or one that is not complete (Keypad::Complete).
CheckedRequest CheckRequest(std::string_view registration, std::string_view code);

}  // namespace pelmora
