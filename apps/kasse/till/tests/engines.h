#pragma once
// Test support for the till's rules: each typed suite runs its cases on both
// engines, the standard driver and PostgreSQL (a database of its own per test
// on the test cluster). The till's tables are made from the shipped schema on
// the alias TESTDB; "testdb" and the till's database are open on them.

#include "apps/common/tests/tillschema.h"
#include "apps/kasse/till/Tilldb.h"
#include "core/datetime.h"
#include "platform/db/tests/pg_backend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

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

struct Postgres {
    static constexpr bool postgres = true;
    void create(const AliasFolder&) {
        cluster = pgtest::settings();
        ASSERT_EQ(cluster.size(), 4u) << "no PostgreSQL cluster: set VESK_PG_* or VESK_PG_ENV";
        name = "vesk_t" + std::to_string(getpid()) + "_" +
               std::to_string(reinterpret_cast<uintptr_t>(this) % 100000);
        pgtest::admin(cluster,
                      "CREATE DATABASE " + name +
                          " TEMPLATE template0 ENCODING 'UTF8' LOCALE_PROVIDER icu ICU_LOCALE 'en-US'"
                          " LC_COLLATE 'C' LC_CTYPE 'C'");
    }
    static void openFirst(vesk::db::Database& database) { database.open(); }
    std::string aliasSection(const std::string& alias, const AliasFolder&) const {
        return "[" + alias + "]\nTYPE=POSTGRESQL\nHOST=" + cluster.at("VESK_PG_HOST") +
               "\nPORT=" + cluster.at("VESK_PG_PORT") + "\nDATABASE NAME=" + name +
               "\nUSER NAME=" + cluster.at("VESK_PG_USER") + "\n";
    }
    void drop() {
        if (!name.empty() && cluster.size() == 4)
            pgtest::admin(cluster, "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
    }

    std::map<std::string, std::string> cluster;
    std::string name;
};

// Names the instances "Sqlite" and "Postgres", which the build's test lists select by.
struct Names {
    template <typename Engine> static std::string GetName(int) {
        return std::is_same_v<Engine, Postgres> ? "Postgres" : "Sqlite";
    }
};

using All = ::testing::Types<Sqlite, Postgres>;

} // namespace engines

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
