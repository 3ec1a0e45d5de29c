#pragma once
// Test support for the report viewer on one engine: include a backend header
// of the database layer's tests (alias TESTDB, database "testdb") before this
// one.

#include "apps/awrViewer/tests/viewerfixture.h"

class ViewerTest : public ViewerFixture<Backend> {};
