#pragma once
// Test support for the till's rules: each typed suite runs its cases on both
// engines of platform/db/tests/engines.h. The till's tables are made from the
// shipped schema on the alias TESTDB; "testdb" and the till's database are open
// on them.

#include "apps/common/tests/tillschema.h"
#include "apps/kasse/till/Tilldb.h"
#include "core/datetime.h"
#include "testsupport/db/engines.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

template <typename Engine> class TillTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine.create(aliases);
        if (HasFatalFailure()) return;
        aliases.writeConfig(engine.aliasSection("TESTDB", aliases));
        testdb = std::make_unique<vesk::db::Database>();
        testdb->setDatabaseName("testdb");
        testdb->setAliasName("TESTDB");
        Engine::openFirst(*testdb);
        createTillTables("TESTDB", aliases.path("tmp"));
        till.setDatabaseName(tillDatabaseName);
        till.setAliasName("TESTDB");
        till.open();
    }
    void TearDown() override {
        vesk::Clock::reset();
        unsetenv("TEMP");
        till.close();
        testdb.reset();
        engine.drop();
    }

    Engine engine;
    AliasFolder aliases;
    std::unique_ptr<vesk::db::Database> testdb;
    vesk::db::Database till;
};
