/*
 * Test fixture on the standard driver: before each test it writes an alias TESTDB whose PATH is
 * the fixture's own folder, then creates the database testdb through it; teardown releases the
 * database.
 */
#pragma once
// The contract tests' backend on the standard driver (SQLite).

#include "testsupport/db/backend.h"

class Backend : public ::testing::Test {
protected:
    void SetUp() override {
        aliases.writeConfig("[TESTDB]\nTYPE=STANDARD\nPATH=" + aliases.folder + "\n");
        database = std::make_unique<vesk::db::Database>();
        database->setDatabaseName("testdb");
        database->setAliasName("TESTDB");
        database->create();
    }
    void TearDown() override { database.reset(); }

    static constexpr bool postgres = false;
    AliasFolder aliases;
    std::unique_ptr<vesk::db::Database> database;
};
