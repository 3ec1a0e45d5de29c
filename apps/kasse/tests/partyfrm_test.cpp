// The party evaluation and its export on the standard driver.
#include "platform/db/tests/sqlite_backend.h"

#include "apps/kasse/tests/partyfrm.h"
