// The settings store and the dialog's write-back on the standard driver.
#include "platform/db/tests/sqlite_backend.h"

#include "apps/kasse/tests/configstore.h"
