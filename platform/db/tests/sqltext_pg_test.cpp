#include "pg_backend.h"

#include "sqltext.h"
