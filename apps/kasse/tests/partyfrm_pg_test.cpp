// The party evaluation and its export on PostgreSQL.
#include "platform/db/tests/pg_backend.h"

#include "apps/kasse/tests/partyfrm.h"
