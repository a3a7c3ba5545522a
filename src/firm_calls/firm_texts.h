#pragma once
// What the status lines say of the firm's calls (Windows-1252): at the asking desk, the state of
// its request; at the serving desk, the call it makes for another.

#include <string>
#include <string_view>

#include "firm_calls/call_queue.h"

namespace pelmora {

// "I kön för ABC123: plats 2", "Ringer från KASSA-2", "Okänt om samtalet gick fram ...", ...
std::string AskingDeskText(const FirmRequestStatus& status);
// "Ringer åt KASSA-1: ABC123"
std::string ServingDeskText(std::string_view asking_desk, std::string_view registration);
// Told when Ring Upp hands a call to the firm and [History] Server is not set.
inline constexpr std::string_view kFirmNeedsServer =
    "Modem=firm kr\xE4ver en gemensam historik p\xE5 en server ([History] Server); inget "
    "samtal rings.";

}  // namespace pelmora
