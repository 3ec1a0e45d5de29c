/*
 * Converts a local calendar time to a time_t with mktime and sets Clock to that instant.
 */
#include "testsupport/clock.h"

#include <chrono>

namespace vesk::test {

std::time_t localInstant(int year, int month, int day, int hour, int minute) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    // -1 lets mktime work out whether summer time holds on that date.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

void setClock(std::time_t instant) {
    Clock::set(std::chrono::system_clock::from_time_t(instant));
}

} // namespace vesk::test
