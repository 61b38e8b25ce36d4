// Local-time conversions (the time zone of the process), safe to call from any thread.
#pragma once

#include <ctime>

namespace plat {

// Breaks time down into local time; false when it cannot be represented.
bool LocalTime(std::time_t time, std::tm* local);

// The time of a broken-down local time (tm_isdst -1: the zone decides); -1 when invalid.
std::time_t MakeLocalTime(std::tm local);

}  // namespace plat
