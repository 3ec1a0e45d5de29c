#pragma once
// Test support for the administration tool: the aliases RIVOD, RIVOD_BACKUP
// and RIVOD_OLD on the embedded engine or PostgreSQL, the schema file beside
// a program folder of the test's own, the till's tables and a small set of
// rows, and every row of a database as text, read by plain queries.

#include "apps/common/Config.h"
#include "apps/common/tests/tillschema.h"
#include "apps/tillbase/Tillbasefrm.h"
#include "apps/tillbase/tests/testlogin.h"
#include "core/charset.h"
#include "core/files.h"
#include "platform/db/aliases.h"
#include "platform/db/errors.h"
#include "platform/db/field.h"
#include "platform/db/tilllock.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/qtext.h"
#include "platform/ui/tests/guitest.h"
#include "testsupport/db/engines.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>

#include <sys/stat.h>

#include <string>
#include <vector>

using namespace vesk;

enum class Engine { sqlite, postgres };

// The till's tables with the column that orders their rows.
inline const std::pair<const char*, const char*> tillTables[] = {
    {"ARTIKEL", "ID"},        {"ARTIKEL_CODE", "ID"}, {"BUCHUNG", "ID"},
    {"config", "entry_name"}, {"LIEFERUNG", "ID"},    {"LIEFERUNG_ARTIKEL", "ID"},
    {"MITARBEITER", "ID"},    {"VERKAUF", "ID"},      {"VERKAUF_ARTIKEL", "ID"},
};

class AdminTool : public ::testing::Test {
protected:
    void SetUp() override {
        programFolder = aliases.path("bin");
        mkdir(programFolder.c_str(), 0700);
        copyFile(fromSystemName(VESK_SHIPPED_SCHEMA), fromSystemName((programFolder + "/RIVOD.XML").c_str()));
        // The tool's scripts go to a folder of this test, never to a shared one.
        const std::string temp = aliases.path("temp");
        mkdir(temp.c_str(), 0700);
        setenv("TEMP", temp.c_str(), 1);
    }
    void TearDown() override { unsetenv("TEMP"); }

    // The configuration lines of a new, empty database on PostgreSQL.
    virtual std::string postgresAlias(const std::string& alias) {
        ADD_FAILURE() << "no PostgreSQL here for " << alias;
        return {};
    }

    void addAlias(const std::string& alias, Engine engine) {
        if (engine == Engine::postgres) {
            configText += "[" + alias + "]\nTYPE=POSTGRESQL\n" + postgresAlias(alias);
        } else {
            const std::string folder = aliases.path(alias);
            mkdir(folder.c_str(), 0700);
            configText += "[" + alias + "]\nTYPE=STANDARD\nPATH=" + folder + "\n";
        }
        aliases.writeConfig(configText);
    }

    // The till's tables and version 6 on the alias.
    void createTill(const char* alias) { createTillTables(alias, aliases.path("tmp")); }

    // The shape up to version 2: the barcode in ARTIKEL.CODE, no ARTIKEL_CODE.
    void createOldTill(const char* alias) {
        createTill(alias);
        Connection db(alias);
        db.run("DROP TABLE ARTIKEL_CODE");
        db.run("DROP TABLE ARTIKEL");
        db.run("CREATE TABLE ARTIKEL (ID INTEGER, BEZEICHNUNG VARCHAR(255), CODE VARCHAR(20), GRUPPEN "
               "VARCHAR(255), BESTAND INTEGER, EINHEIT INTEGER, EINKAUFSPREIS FLOAT, VERKAUFSPREIS FLOAT, "
               "PARTYPREIS FLOAT, IST_BESTAND INTEGER)");
        db.run("UPDATE config SET int_value = 2 WHERE entry_name = 'dbVersion'");
    }

    // A few rows in every table: NULLs, cents, seconds, text beyond Windows-1252, a sale of 0.
    void fillTill(const char* alias) {
        Connection db(alias);
        db.run(
            "INSERT INTO ARTIKEL (ID, BEZEICHNUNG, GRUPPEN, BESTAND, EINHEIT, EINKAUFSPREIS, VERKAUFSPREIS, "
            "PARTYPREIS) VALUES (1, 'Pils 0,3 l', 'Bier', 48, 24, 0.55, 1.5, 2), (2, 'Weiß"
            "bier', NULL, NULL, 20, 0.85, 2.2, NULL), (3, 'K\xC3\xB6stritzer \xC5\x81\xC3\xB3"
            "d\xC5\xBA "
            "€', 'Bier', -3, 1, 1234567.89, 0.01, 19.99)");
        db.run(
            "INSERT INTO ARTIKEL_CODE (ID, CODE, ARTIKEL) VALUES (1, '4000000000013', 1), (2, 'KAFFEE', 3)");
        db.run("INSERT INTO MITARBEITER (ID, CODE, NAME, USERNAME, KONTOSTAND, MAX_KREDIT) VALUES "
               "(1, '20000011', 'Anna', NULL, 0, 50), (2, '', 'Kasse', NULL, NULL, NULL), "
               "(3, '1', 'Inventur', 'inv', -12.34, 0)");
        db.run("INSERT INTO VERKAUF (ID, DATUM, GESAMTPREIS, MITARBEITER, PARTYMODE, FERTIG) VALUES "
               "(1, '2024-05-01 18:30:45', 4.5, 2, 0, 1), (2, '2024-05-02 23:59:59', 0, 1, 1, 1), "
               "(3, '1999-12-31 00:00:01', 0.3, 1, NULL, 0)");
        db.run("INSERT INTO VERKAUF_ARTIKEL (ID, VERKAUF, ARTIKEL, MENGE) VALUES (1, 1, 1, 3), (2, 2, 2, 1), "
               "(3, 3, 3, 0)");
        db.run("INSERT INTO LIEFERUNG (ID, DATUM, INVENTUR) VALUES (1, '2024-04-30 08:00:00', 0), "
               "(2, NULL, 1)");
        db.run("INSERT INTO LIEFERUNG_ARTIKEL (ID, LIEFERUNG, ARTIKEL, MENGE) VALUES (1, 1, 1, 24), "
               "(2, 2, 3, -1)");
        db.run("INSERT INTO BUCHUNG (ID, DATUM, SOLL_KONTO, HABEN_KONTO, BETRAG) VALUES "
               "(1, '2024-05-03 12:00:00', 1, 2, 20.05)");
        db.run("INSERT INTO config (entry_name, string_value, int_value) VALUES ('Organisation', "
               "'Nordstadt-Verein', NULL), ('serverPort', NULL, 8080), ('sessionA', 'x', NULL), "
               "('lockB', NULL, 1)");
    }

    // Every row of every till table, one line each, values as the database layer gives them.
    static std::string dump(const char* alias) {
        Connection db(alias);
        std::string text;
        for (const auto& [table, order] : tillTables)
            text += db.rows(table, order);
        return text;
    }

    static std::string value(const char* alias, const std::string& sql) {
        Connection db(alias);
        return db.scalar(sql);
    }

    std::string memo(const TDbConvertForm& form) const {
        return std::string(ui::fromQString(form.Memo->toPlainText()).c_str());
    }

    // A connection of the test's own on an alias.
    class Connection {
    public:
        explicit Connection(const char* alias) {
            database.setDatabaseName(STRING("check") + alias);
            database.setAliasName(alias);
            // A test plants its rows in a database it may be the first to make.
            database.create();
        }
        void run(const std::string& sql) { exec(database.databaseName().c_str(), sql.c_str()); }
        std::string scalar(const std::string& sql) {
            return ::scalar(database.databaseName().c_str(), sql.c_str());
        }
        std::string rows(const char* table, const char* order) {
            db::Query q;
            q.setDatabaseName(database.databaseName());
            q.setSQL(STRING("SELECT * FROM ") + table + " ORDER BY " + order);
            q.open();
            std::string text;
            for (; !q.eof(); q.next()) {
                text += table;
                for (int i = 0; i < q.fieldCount(); ++i)
                    text += "|" + std::string(q.field(i).isNull() ? "NULL" : q.field(i).asString().c_str());
                text += "\n";
            }
            return text;
        }

    private:
        db::Database database;
    };

    ui::Application& application = testApplication();
    AliasFolder aliases;
    std::string configText;
    std::string programFolder;
    TConfigDataModule config;
    TestLogin login;
};

// Databases of the test's own in the throw-away cluster, dropped afterwards.
class PostgresAliases : public AdminTool {
protected:
    void SetUp() override {
        AdminTool::SetUp();
        cluster = pgtest::settings();
        ASSERT_EQ(cluster.size(), 4u) << "no PostgreSQL cluster: set VESK_PG_* or VESK_PG_ENV";
    }
    void TearDown() override {
        for (const std::string& name : databases)
            pgtest::admin(cluster, "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
        AdminTool::TearDown();
    }

    std::string postgresAlias(const std::string& alias) override {
        std::string name = "vesk_tb" + std::to_string(getpid()) + "_" + std::to_string(databases.size());
        for (char& c : name)
            c = vesk::asciiLower(c);
        pgtest::admin(cluster, "CREATE DATABASE " + name +
                                   " TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' "
                                   "LC_CTYPE 'C'");
        databases.push_back(name);
        return "HOST=" + cluster["VESK_PG_HOST"] + "\nPORT=" + cluster["VESK_PG_PORT"] +
               "\nDATABASE NAME=" + name + "\nUSER NAME=" + userFor(alias) + "\n";
    }

    virtual std::string userFor(const std::string&) { return cluster["VESK_PG_USER"]; }

    std::map<std::string, std::string> cluster;
    std::vector<std::string> databases;
};

// The aliases on one engine, for the typed suites over engines::All.
template <typename E> class OnEngine;

template <> class OnEngine<engines::Sqlite> : public AdminTool {
protected:
    static constexpr Engine engine = Engine::sqlite;
};

template <> class OnEngine<engines::Postgres> : public PostgresAliases {
protected:
    static constexpr Engine engine = Engine::postgres;
};
