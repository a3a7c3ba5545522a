/*
 * Turns a request's status into the one Swedish line its state calls for, using only the fields
 * that have a meaning in that state.
 */
#include "firm_calls/firm_texts.h"

namespace pelmora {

std::string AskingDeskText(const FirmRequestStatus& status) {
  // Empty until a desk has taken the call; otherwise it brings its own leading space, so that it
  // can follow a word directly.
  const std::string from = status.serving_desk.empty() ? "" : " fr\xE5n " + status.serving_desk;
  switch (status.state) {
    case FirmCallState::kWaiting:
      return "I k\xF6n f\xF6r " + status.registration + ": plats " + std::to_string(status.place);
    case FirmCallState::kTaken:
    case FirmCallState::kDialled:
      return "Ringer" + from;
    case FirmCallState::kFaxWait:
      return "V\xE4ntar p\xE5 faxsvar\x85 (samtalet" + from + " gick fram)";
    case FirmCallState::kAnswered:
      return "Faxsvar f\xF6r " + status.registration + " kom till " + status.serving_desk;
    case FirmCallState::kEnded:
      return "Samtalet" + from + ": " + status.outcome;
    case FirmCallState::kNotCalled:
      return "Ingen dator ringde upp inom " + std::to_string(status.wait_minutes) +
             (status.wait_minutes == 1 ? " minut." : " minuter.");
    case FirmCallState::kWithdrawn:
      return "F\xF6rfr\xE5gan f\xF6r " + status.registration + " togs tillbaka.";
    case FirmCallState::kRefused:
      return "F\xF6rfr\xE5gan v\xE4grades: " + status.outcome;
    case FirmCallState::kUnknown:
      // substr(1) drops that leading space inside the brackets: " från KASSA-2" becomes " (från
      // KASSA-2)".
      return "Ok\xE4nt om samtalet gick fram" + (from.empty() ? "" : " (" + from.substr(1) + ")") +
             "; Ring Upp fr\xE5gar igen.";
  }
  // Reached only by a value outside the enumerators, as each case returns.
  return "";
}

std::string ServingDeskText(std::string_view asking_desk, std::string_view registration) {
  return "Ringer \xE5t " + std::string(asking_desk) + ": " + std::string(registration);
}

}  // namespace pelmora
