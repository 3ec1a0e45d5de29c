#pragma once
// The engines a case runs on: the standard driver (SQLite) and PostgreSQL, a
// database of its own per test in the cluster that VESK_PG_HOST, VESK_PG_PORT,
// VESK_PG_USER and VESK_PG_DB name, or the file of "NAME=VALUE" lines that
// VESK_PG_ENV names. A typed suite over engines::All, named by engines::Names,
// has the instances .../Sqlite and .../Postgres; the build runs the latter on
// the test cluster.

#include "testsupport/db/backend.h"

#include <libpq-fe.h>

#include <map>
#include <unistd.h>

namespace pgtest {

// The cluster's settings: VESK_PG_HOST, VESK_PG_PORT, VESK_PG_USER and VESK_PG_DB.
std::map<std::string, std::string> settings();

// Runs a statement on the cluster's maintenance database.
void admin(const std::map<std::string, std::string>& s, const std::string& sql);

// A database of its own on the test cluster. Its collation is not the
// code-point order, so that ordering and key search show that they keep to the fixed one.
struct TestDatabase {
    // Fails the test when there is no cluster.
    void create();
    void drop();

    // The alias file's section naming this database on the cluster.
    std::string aliasSection(const std::string& alias) const;

    std::map<std::string, std::string> cluster;
    std::string name;
};

} // namespace pgtest

namespace engines {

struct Sqlite {
    static constexpr bool postgres = false;
    void create(const AliasFolder&) {}
    // The database file is made by the first open.
    static void openFirst(vesk::db::Database& database) { database.create(); }
    std::string aliasSection(const std::string& alias, const AliasFolder& aliases) const {
        return "[" + alias + "]\nTYPE=STANDARD\nPATH=" + aliases.folder + "\n";
    }
    void drop() {}
};

struct Postgres : pgtest::TestDatabase {
    static constexpr bool postgres = true;
    void create(const AliasFolder&) { TestDatabase::create(); }
    static void openFirst(vesk::db::Database& database) { database.open(); }
    std::string aliasSection(const std::string& alias, const AliasFolder&) const {
        return TestDatabase::aliasSection(alias);
    }
};

// Names the instances "Sqlite" and "Postgres", which the build's test lists select by;
// a type made from an engine (with a case's setting added) is named as its engine.
struct Names {
    template <typename Engine> static std::string GetName(int) {
        return Engine::postgres ? "Postgres" : "Sqlite";
    }
};

using All = ::testing::Types<Sqlite, Postgres>;
// For what only the server has: the suite still carries the name .../Postgres.
using PostgresOnly = ::testing::Types<Postgres>;

} // namespace engines

// The database "testdb" on the alias TESTDB of a temporary folder, on the engine.
template <typename Engine> class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine.create(aliases);
        if (HasFatalFailure()) return;
        aliases.writeConfig(engine.aliasSection("TESTDB", aliases));
        database = std::make_unique<vesk::db::Database>();
        database->setDatabaseName("testdb");
        database->setAliasName("TESTDB");
        Engine::openFirst(*database);
    }
    void TearDown() override {
        database.reset();
        engine.drop();
    }

    static constexpr bool postgres = Engine::postgres;
    Engine engine;
    AliasFolder aliases;
    std::unique_ptr<vesk::db::Database> database;
};
