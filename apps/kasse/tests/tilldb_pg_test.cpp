// The till's database rules on PostgreSQL.
#include "platform/db/tests/pg_backend.h"

#include "apps/kasse/tests/tilldb.h"
