#include "platform/db/tests/sqlite_backend.h"
#include "apps/awrViewer/tests/results.h"
