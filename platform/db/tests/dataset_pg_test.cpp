#include "pg_backend.h"

#include "contract.h"
