// Deleting an article on SQLite.
#include "platform/db/tests/sqlite_backend.h"

#include "apps/kasse/tests/articledelete.h"
