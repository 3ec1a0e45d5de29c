#include "platform/db/tests/pg_backend.h"

#include "engine.h"
