// The year-end closing on PostgreSQL.
#include "platform/db/tests/pg_backend.h"

#include "apps/kasse/tests/abschluss.h"
