// The bookings window on the standard driver.
#include "platform/db/tests/sqlite_backend.h"

#include "apps/kasse/tests/buchungfrm.h"
