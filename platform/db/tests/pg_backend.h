#pragma once
// A fixture on PostgreSQL alone: "testdb" on the alias TESTDB, a database of
// its own on the test cluster.

#include "testsupport/db/engines.h"

class Backend : public ::testing::Test, public pgtest::TestDatabase {
protected:
    void SetUp() override {
        create();
        if (HasFatalFailure()) return;
        aliases.writeConfig(aliasSection("TESTDB"));
        database = std::make_unique<vesk::db::Database>();
        database->setDatabaseName("testdb");
        database->setAliasName("TESTDB");
        database->open();
    }
    void TearDown() override {
        database.reset();
        drop();
    }

    static constexpr bool postgres = true;
    AliasFolder aliases;
    std::unique_ptr<vesk::db::Database> database;
};
