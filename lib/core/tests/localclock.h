#pragma once
// The clock set to a wall-clock time of the local zone: the programs count
// days in local time, so a test's "today" and "an hour later" must be local.

#include "core/datetime.h"

#include <chrono>
#include <ctime>

namespace vesk::test {

// The instant that shows that local time (the zone's offset on that day, summer time included).
inline std::time_t localInstant(int year, int month, int day, int hour, int minute = 0) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

inline void setClock(std::time_t instant) {
    Clock::set(std::chrono::system_clock::from_time_t(instant));
}

} // namespace vesk::test
