#pragma once
// The local time of a moment, as the user's time zone has it; safe from any thread.

#include <ctime>

namespace pelmora {

std::tm LocalTime(std::time_t moment);

}  // namespace pelmora
