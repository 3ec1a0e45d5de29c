#include "pg_backend.h"

#include "readonly.h"
