#include "sqlite_backend.h"

#include "readonly.h"
