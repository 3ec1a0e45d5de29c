#include "sqlite_backend.h"

#include "contract.h"
