// The deliveries window and the inventory transfer on the standard driver.
#include "platform/db/tests/sqlite_backend.h"

#include "apps/kasse/tests/lieferungfrm.h"
