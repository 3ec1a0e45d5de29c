#pragma once
// The engines a case runs on: the standard driver (SQLite) and PostgreSQL, a
// database of its own per test in the cluster that VESK_PG_HOST, VESK_PG_PORT,
// VESK_PG_USER and VESK_PG_DB name, or the file of "NAME=VALUE" lines that
// VESK_PG_ENV names. A typed suite over engines::All, named by engines::Names,
// has the instances .../Sqlite and .../Postgres; the build runs the latter on
// the test cluster.

#include "backend.h"

#include <libpq-fe.h>

#include <map>
#include <unistd.h>

namespace pgtest {

inline std::map<std::string, std::string> settings() {
    std::map<std::string, std::string> s;
    for (const char* key : {"VESK_PG_HOST", "VESK_PG_PORT", "VESK_PG_USER", "VESK_PG_DB"})
        if (const char* v = std::getenv(key)) s[key] = v;
    if (s.size() < 4)
        if (const char* file = std::getenv("VESK_PG_ENV")) {
            std::ifstream in(file);
            std::string line;
            while (std::getline(in, line)) {
                if (line.rfind("export ", 0) == 0) line = line.substr(7);
                size_t at = line.find('=');
                if (at != std::string::npos) s[line.substr(0, at)] = line.substr(at + 1);
            }
        }
    return s;
}

// Runs a statement on the cluster's maintenance database.
inline void admin(const std::map<std::string, std::string>& s, const std::string& sql) {
    std::string conninfo = "host=" + s.at("VESK_PG_HOST") + " port=" + s.at("VESK_PG_PORT") +
                           " user=" + s.at("VESK_PG_USER") + " dbname=" + s.at("VESK_PG_DB");
    PGconn* conn = PQconnectdb(conninfo.c_str());
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    PGresult* res = PQexec(conn, sql.c_str());
    EXPECT_EQ(PQresultStatus(res), PGRES_COMMAND_OK) << PQresultErrorMessage(res);
    PQclear(res);
    PQfinish(conn);
}

// A database of its own on the test cluster. Its collation is not the
// code-point order, so that ordering and key search show that they keep to the fixed one.
struct TestDatabase {
    // Fails the test when there is no cluster.
    void create() {
        cluster = settings();
        ASSERT_EQ(cluster.size(), 4u) << "no PostgreSQL cluster: set VESK_PG_* or VESK_PG_ENV";
        name = "vesk_t" + std::to_string(getpid()) + "_" +
               std::to_string(reinterpret_cast<uintptr_t>(this) % 100000);
        admin(cluster, "CREATE DATABASE " + name +
                           " TEMPLATE template0 ENCODING 'UTF8' LOCALE_PROVIDER icu ICU_LOCALE 'en-US'"
                           " LC_COLLATE 'C' LC_CTYPE 'C'");
    }
    void drop() {
        if (!name.empty() && cluster.size() == 4)
            admin(cluster, "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
    }

    // The alias file's section naming this database on the cluster.
    std::string aliasSection(const std::string& alias) const {
        return "[" + alias + "]\nTYPE=POSTGRESQL\nHOST=" + cluster.at("VESK_PG_HOST") +
               "\nPORT=" + cluster.at("VESK_PG_PORT") + "\nDATABASE NAME=" + name +
               "\nUSER NAME=" + cluster.at("VESK_PG_USER") + "\n";
    }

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
