#include "platform/db/tests/pg_backend.h"

#include "datascript.h"
