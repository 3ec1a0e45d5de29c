#pragma once
// The clock set to a wall-clock time of the local zone: the programs count
// days in local time, so a test's "today" and "an hour later" must be local.

#include "core/datetime.h"

#include <ctime>

namespace vesk::test {

// The instant that shows that local time (the zone's offset on that day, summer time included).
std::time_t localInstant(int year, int month, int day, int hour, int minute = 0);

void setClock(std::time_t instant);

} // namespace vesk::test
