// The till's database rules on the standard driver.
#include "platform/db/tests/sqlite_backend.h"

#include "apps/kasse/tests/tilldb.h"
