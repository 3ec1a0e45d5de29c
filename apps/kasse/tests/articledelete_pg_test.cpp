// Deleting an article on PostgreSQL.
#include "platform/db/tests/pg_backend.h"

#include "apps/kasse/tests/articledelete.h"
