#include "platform/db/tests/sqlite_backend.h"
#include "system/tests/shipped.h"
