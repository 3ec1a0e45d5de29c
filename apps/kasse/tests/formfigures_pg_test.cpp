// The articles' and accounts' figures on PostgreSQL.
#include "platform/db/tests/pg_backend.h"

#include "apps/kasse/tests/formfigures.h"
