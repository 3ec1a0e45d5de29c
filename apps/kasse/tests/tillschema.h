#pragma once
// Test support: the till's database opened on the shipped schema's tables.

#include "apps/common/tests/tillschema.h"
#include "apps/kasse/till/Tilldb.h"
#include "platform/db/session.h"
#include "platform/ui/tests/guitest.h"
#include "testsupport/db/engines.h"

#include <cstdlib>
#include <string>

// The till's tables on the alias TESTDB, and till opened on them as the
// till's database.
inline void openTillTables(vesk::db::Database& till, const std::string& scriptFolder) {
    createTillTables("TESTDB", scriptFolder);
    till.setDatabaseName(tillDatabaseName);
    till.setAliasName("TESTDB");
    till.open();
}

// A typed fixture: the till's tables on the engine, opened as till, with an application for windows.
template <typename Engine> class TillTablesTest : public EngineTest<Engine> {
protected:
    void SetUp() override {
        testApplication();
        EngineTest<Engine>::SetUp();
        if (this->HasFatalFailure()) return;
        openTillTables(till, this->aliases.path("tmp"));
    }
    void TearDown() override {
        unsetenv("TEMP");
        till.close();
        EngineTest<Engine>::TearDown();
    }

    vesk::db::Database till;
};
