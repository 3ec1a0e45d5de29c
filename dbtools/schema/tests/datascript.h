/*
 * A gtest fixture that creates the till's tables on the TESTDB alias from the shipped schema file,
 * points TEMP at a fresh folder and pins the clock. It then tests running data scripts: the
 * demonstration script, rollback of a failing script, a script with a :NAME parameter, and
 * statement splitting around semicolons in quotes and comments. run writes a script into TEMP and
 * runs it through runDataScript. check reads the live database and compares it with the shipped
 * schema.
 */
#pragma once
// Data scripts on an engine: include a backend header of the database layer's
// tests (defining Backend, alias TESTDB) before this one.

#include "core/files.h"
#include "core/datetime.h"
#include "lib/core/tests/localclock.h"
#include "platform/db/errors.h"
#include "dbtools/schema/datascript.h"
#include "dbtools/schema/schema.h"
#include "core/charset.h"

#include <sys/stat.h>

#include <cmath>

using namespace vesk;
using namespace vesk::vcl;

// The till's tables on TESTDB, made from the shipped schema file.
class DataScript : public Backend {
protected:
    void SetUp() override {
        Backend::SetUp();
        // Stops here when the backend's own setup failed fatally, since the steps below need its
        // database.
        if (HasFatalFailure()) return;
        temp = aliases.path("tmp");
        ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
        // TEMP points at the per-test folder, so files the library writes to the temporary folder
        // land inside it; TearDown removes the variable again.
        setenv("TEMP", temp.c_str(), 1);
        DatabaseSchema schema;
        readShipped(schema);
        schema.createDatabase(connector, getDriverKind(database->driverName()));
        // The relative times of the demonstration count back from a fixed local noon.
        test::setClock(test::localInstant(2026, 5, 15, 12));
    }
    void TearDown() override {
        Clock::reset();
        unsetenv("TEMP");
        Backend::TearDown();
    }

    static void readShipped(DatabaseSchema& schema) { schema.readSchemaFile(fromSystemName(VESK_SHIPPED_SCHEMA)); }
    STRING check() {
        DatabaseSchema expected, actual;
        readShipped(expected);
        return checkDatabase(actual, expected, connector);
    }

    // Writes a script into the temporary folder and runs it.
    void run(const std::string& text) {
        std::string path = temp + "/script.sql";
        // Binary mode keeps the script's bytes and line ends exactly as given.
        std::ofstream(path, std::ios::binary) << text;
        runDataScript(connector, path.c_str());
    }

    DBconnector connector{"TESTDB", "", ""};
    std::string temp;
};

TEST_F(DataScript, TheDemonstrationLoadsWithItsTimesAndTexts) {
    const double before = Clock::nowDays();
    runDataScript(connector, fromSystemName(VESK_DEMO_SCRIPT));
    EXPECT_STREQ(check().c_str(), "No errors");
    EXPECT_EQ(scalar("testdb", "SELECT count(*) FROM VERKAUF_ARTIKEL"), "7");
    EXPECT_EQ(scalar("testdb", "SELECT BEZEICHNUNG FROM ARTIKEL WHERE ID = 2"), "Weißbier 0,5 l"_ansi);
    EXPECT_EQ(scalar("testdb", "SELECT count(*) FROM ARTIKEL WHERE BEZEICHNUNG = 'Weißbier 0,5 l'"_ansi), "1");

    db::Query sale;
    sale.setDatabaseName("testdb");
    sale.setSQL("SELECT DATUM FROM VERKAUF WHERE ID = 4");
    sale.open();
    // Sale 4 is dated 5 hours (5.0 / 24 days) before the pinned clock, which reads noon. The 1e-6
    // day tolerance is under a tenth of a second.
    EXPECT_LT(std::fabs(sale.field(0).asDateTime() - (before - 5.0 / 24)), 1e-6);
}

TEST_F(DataScript, AFailingStatementUndoesTheWholeScript) {
    try {
        run("INSERT INTO ARTIKEL (ID, BEZEICHNUNG) VALUES (1, 'a;b -- kein Kommentar');\n"
            "-- the second statement names a column that does not exist\n"
            "INSERT INTO ARTIKEL (ID, NIRGENDS) VALUES (2, 1);\n");
        FAIL() << "the script ran";
    } catch (const db::EngineError& e) {
        // The error names the failing statement by number. It says 2, so the first statement, with
        // its quoted semicolon and dashes, counted as one statement.
        EXPECT_NE(std::string(e.what()).find("in statement 2 of"), std::string::npos) << e.what();
    }
    // ARTIKEL is empty, so the first insert, which succeeded, was undone too.
    EXPECT_EQ(scalar("testdb", "SELECT count(*) FROM ARTIKEL"), "0");
}

TEST_F(DataScript, OnlyRelativeTimesAreParameters) {
    // A plain named parameter makes the run throw DatabaseError before any row is inserted.
    EXPECT_THROW(run("INSERT INTO ARTIKEL (ID, BEZEICHNUNG) VALUES (1, :NAME);"), db::DatabaseError);
    EXPECT_EQ(scalar("testdb", "SELECT count(*) FROM ARTIKEL"), "0");
}

TEST_F(DataScript, SemicolonsInQuotesAndCommentsSplitNothing) {
    run("/* one; two */ INSERT INTO ARTIKEL (ID, BEZEICHNUNG) VALUES (1, 'a;b');\n"
        "INSERT INTO ARTIKEL (ID, BEZEICHNUNG) /* ; :NAME ? */ VALUES (2, 'it''s; -- no comment');\n"
        "-- a comment; alone\n"
        "/* and one; more */\n");
    EXPECT_EQ(scalar("testdb", "SELECT BEZEICHNUNG FROM ARTIKEL WHERE ID = 1"), "a;b");
    EXPECT_EQ(scalar("testdb", "SELECT BEZEICHNUNG FROM ARTIKEL WHERE ID = 2"), "it's; -- no comment");
}
