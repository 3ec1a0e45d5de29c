#pragma once
// A PostgreSQL database whose alias names a role that must give its password:
// a fixture for a typed suite over engines::PostgresOnly.

#include "testsupport/db/engines.h"

#include "platform/db/session.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

// A role of its own that must give the password "geheim" (a member of
// vesk_password), and an alias naming it; no password file, no PGPASSWORD.
template <typename Engine> class PasswordLogin : public EngineTest<Engine> {
public:
    using Database = vesk::db::Database;
    using ParamList = vesk::db::ParamList;

protected:
    void SetUp() override {
        EngineTest<Engine>::SetUp();
        if (this->HasFatalFailure()) return;
        role = this->engine.name + "_pw";
        pgtest::admin(this->engine.cluster,
                      "CREATE ROLE " + role + " LOGIN PASSWORD 'geheim' IN ROLE vesk_password");
        pgtest::admin(this->engine.cluster, "GRANT ALL ON DATABASE " + this->engine.name + " TO " + role);
        this->aliases.writeConfig("[TESTDB]\nTYPE=POSTGRESQL\nHOST=" + this->engine.cluster["VESK_PG_HOST"] +
                                  "\nPORT=" + this->engine.cluster["VESK_PG_PORT"] +
                                  "\nDATABASE NAME=" + this->engine.name + "\nUSER NAME=" + role + "\n");
        unsetenv("PGPASSWORD");
        setenv("PGPASSFILE", this->aliases.path("pgpass").c_str(), 1);
        other.setDatabaseName("login");
        other.setAliasName("TESTDB");
    }
    void TearDown() override {
        other.close();
        Database::setDefaultLogin(previous);
        unsetenv("PGPASSFILE");
        EngineTest<Engine>::TearDown();
        if (!role.empty()) pgtest::admin(this->engine.cluster, "DROP ROLE IF EXISTS " + role);
    }

    void writePasswordFile(const std::string& password) {
        std::string file = this->aliases.path("pgpass");
        std::ofstream(file) << this->engine.cluster["VESK_PG_HOST"] << ":"
                            << this->engine.cluster["VESK_PG_PORT"] << ":*:" << role << ":" << password
                            << "\n";
        chmod(file.c_str(), 0600);
    }

    // The default login answers with the password, counting the times it is asked.
    void answer(const std::string& password) {
        Database::setDefaultLogin([this, password](Database& d, ParamList& login) {
            ++asked;
            askedAlias = d.aliasName().c_str();
            askedUser = login.value("USER NAME").c_str();
            login.setValue("PASSWORD", password.c_str());
        });
    }

    std::string reasonOfFailedOpen() {
        try {
            other.open();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "opened";
    }

    std::string role;
    Database other;
    Database::LoginHandler previous = Database::setDefaultLogin(nullptr);
    int asked = 0;
    std::string askedAlias, askedUser;
};
