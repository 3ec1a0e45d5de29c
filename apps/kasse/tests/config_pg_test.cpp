// The settings store and the dialog's write-back on PostgreSQL.
#include "platform/db/tests/pg_backend.h"

#include "apps/kasse/tests/configstore.h"
