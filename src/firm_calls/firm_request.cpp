#include "firm_calls/firm_request.h"

#include "call/keypad.h"
#include "platform/cp1252.h"

namespace pelmora {
namespace {

constexpr std::string_view kBadRegistration = "Ogiltigt registreringsnummer i k\xF6n.";
constexpr std::string_view kBadCode = "Koden st\xE4mmer inte med registreringsnumret.";
constexpr std::size_t kEntryPlaces = 6;
constexpr std::size_t kLetterPlaces = 3;

// Windows-1252 of `utf8` when every character has a byte there; false otherwise.
bool ToCp1252(std::string_view utf8, std::string& text) {
  text = Utf8ToCp1252(utf8, '\0');
  // What does not decode, or has no byte, became a NUL: a NUL of its own is refused as well.
  return text.find('\0') == std::string::npos && Cp1252ToUtf8(text) == utf8;
}

bool KeypadLetter(char c) {
  return c != '-' && KeypadLetters.find(c) != std::string_view::npos;
}

// The entry's mask: three letters, then digits, '+', '-' or blanks.
bool EntryTakes(std::string_view registration) {
  if (registration.size() < kLetterPlaces || registration.size() > kEntryPlaces) return false;
  for (std::size_t place = 0; place < registration.size(); ++place) {
    const char c = registration[place];
    const bool fits = place < kLetterPlaces
                          ? KeypadLetter(c)
                          : (c >= '0' && c <= '9') || c == '+' || c == '-' || c == ' ';
    if (!fits) return false;
  }
  return true;
}

}  // namespace

CheckedRequest CheckRequest(std::string_view registration, std::string_view code) {
  CheckedRequest checked;
  if (registration.size() > kMostRegistrationBytes ||
      !ToCp1252(registration, checked.registration) || !EntryTakes(checked.registration)) {
    checked = {};
    checked.refusal = kBadRegistration;
    return checked;
  }
  Keypad keypad;
  keypad.BuildTable();
  checked.code = keypad.Convert(checked.registration);
  std::string asked;
  if (!Keypad::Complete(checked.code) || code.size() > kMostRegistrationBytes * 2 ||
      !ToCp1252(code, asked) || asked != checked.code) {
    checked.refusal = kBadCode;
  }
  return checked;
}

}  // namespace pelmora
