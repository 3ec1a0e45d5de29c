// The articles' and accounts' figures on the standard driver.
#include "platform/db/tests/sqlite_backend.h"

#include "apps/kasse/tests/formfigures.h"
