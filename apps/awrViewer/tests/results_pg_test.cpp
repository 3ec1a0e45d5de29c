#include "platform/db/tests/pg_backend.h"
#include "apps/awrViewer/tests/results.h"
