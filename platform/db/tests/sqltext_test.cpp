#include "sqlite_backend.h"

#include "sqltext.h"
