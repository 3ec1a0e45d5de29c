#pragma once
// Test support for the report viewer on the standard driver (SQLite): alias
// TESTDB, database "testdb".

#include "apps/awrViewer/tests/viewerfixture.h"
#include "testsupport/db/engines.h"

class ViewerTest : public ViewerFixture<EngineTest<engines::Sqlite>> {};
