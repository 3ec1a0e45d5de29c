#include "platform/db/tests/pg_backend.h"
#include "system/tests/shipped.h"
