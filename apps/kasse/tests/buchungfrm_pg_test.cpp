// The bookings window on PostgreSQL.
#include "platform/db/tests/pg_backend.h"

#include "apps/kasse/tests/buchungfrm.h"
