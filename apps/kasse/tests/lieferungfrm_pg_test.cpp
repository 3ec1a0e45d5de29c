// The deliveries window and the inventory transfer on PostgreSQL.
#include "platform/db/tests/pg_backend.h"

#include "apps/kasse/tests/lieferungfrm.h"
