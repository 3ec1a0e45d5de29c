/*
 * A gtest fixture on the TESTDB alias that runs DatabaseSchema against a live engine. The tests
 * create a database from the shipped schema file or from builder-made tables, check a live
 * database against an expected schema, read references and composite keys back, add missing
 * indexes and connect by alias. SetUp points TEMP at a fresh folder, where createDatabase leaves
 * its script TESTDB.sql and a check that finds differences leaves TESTDB.xml. tempFile reads those
 * files back.
 */
#pragma once
// The schema library on a database engine: include a backend header of the
// database layer's tests (defining Backend, alias TESTDB) before this one.

#include "core/files.h"
#include "builder.h"
#include "platform/db/errors.h"
#include "platform/db/query.h"
#include "platform/db/session.h"
#include "dbtools/schema/schema.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

using namespace vesk;
using namespace vesk::vcl;
using test::TableBuilder;

class SchemaOnEngine : public Backend {
protected:
    void SetUp() override {
        Backend::SetUp();
        if (HasFatalFailure()) return;
        temp = aliases.path("tmp");
        ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
        setenv("TEMP", temp.c_str(), 1);
        kind = getDriverKind(database->driverName());
    }
    void TearDown() override {
        unsetenv("TEMP");
        Backend::TearDown();
    }

    // The bytes of a file in the temporary folder, or nothing when it does not exist.
    std::optional<std::string> tempFile(const std::string& name) const {
        std::ifstream in(temp + "/" + name, std::ios::binary);
        if (!in) return std::nullopt;
        // Reads the whole stream, bytes as they are, into one string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static void readShipped(DatabaseSchema& schema) { schema.readSchemaFile(fromSystemName(VESK_SHIPPED_SCHEMA)); }

    STRING check(const DatabaseSchema& expected) {
        DatabaseSchema actual;
        return checkDatabase(actual, expected, connector);
    }

    DBconnector connector{"TESTDB", "", ""};
    std::string temp;
    // The driver kind of the backend's driver, passed to each createDatabase call.
    int kind = 0;
};

// The key acceptance test: the shipped schema file creates a database that
// the engine reads back as the same schema, with the version the till needs.
TEST_F(SchemaOnEngine, ShippedSchemaCreatesAMatchingDatabase) {
    DatabaseSchema expected;
    readShipped(expected);
    // Stops early unless the shipped file holds 9 tables and version 6, since later expectations
    // count on both.
    ASSERT_EQ(expected.tables.size(), 9u);
    ASSERT_EQ(expected.dbVersion, 6);
    {
        DatabaseSchema creator;
        readShipped(creator);
        creator.createDatabase(connector, kind);
        // createDatabase connects through the connector and keeps that connection. The connection
        // is named after the alias followed by theDatabase.
        EXPECT_TRUE(creator.ownsDatabase());
        ASSERT_NE(creator.database(), nullptr);
        EXPECT_EQ(creator.database()->databaseName(), "TESTDBtheDatabase");
        EXPECT_TRUE(creator.database()->connected());
    }
    EXPECT_STREQ(check(expected).c_str(), "No errors");
    // A matching check writes no TESTDB.xml.
    EXPECT_FALSE(tempFile("TESTDB.xml"));
    EXPECT_EQ(scalar("testdb", "select int_value from config where entry_name = 'dbVersion'"), "6");

    // The script separates statements with "\r\n/\r\n". It starts with ARTIKEL's CREATE TABLE,
    // holds each CREATE INDEX and ends by storing dbVersion 6 in CONFIG.
    std::string script = tempFile("TESTDB.sql").value_or("");
    EXPECT_TRUE(
        script.starts_with("CREATE TABLE ARTIKEL (ID INTEGER NOT NULL PRIMARY KEY,BEZEICHNUNG VARCHAR(255) "
                           "NOT NULL,GRUPPEN VARCHAR(255),"))
        << script;
    EXPECT_NE(
        script.find("\r\n/\r\nCREATE INDEX ARTIKEL_CODE_ARTIKEL_IDX ON ARTIKEL_CODE (ARTIKEL)\r\n/\r\n"),
        std::string::npos);
    EXPECT_TRUE(script.ends_with(
        "\r\n/\r\nINSERT INTO CONFIG ( ENTRY_NAME, INT_VALUE ) VALUES ('dbVersion', 6)\r\n/\r\n"));
}

TEST_F(SchemaOnEngine, CheckReportsDifferencesAndLeavesTheLiveSchema) {
    DatabaseSchema expected;
    readShipped(expected);
    {
        DatabaseSchema creator;
        readShipped(creator);
        creator.createDatabase(connector, kind);
    }
    exec("testdb", "ALTER TABLE BUCHUNG ADD COLUMN NOTIZ VARCHAR(20)");
    exec("testdb", "DROP INDEX MA_CODE_IDX");
    exec("testdb", "DROP TABLE LIEFERUNG_ARTIKEL");
    // Table names read back from PostgreSQL come in lower case, so the expected text depends on
    // the engine. LIEFERUNG_ARTIKEL keeps its case in every run.
    std::string buchung = postgres ? "buchung" : "BUCHUNG";
    std::string mitarbeiter = postgres ? "mitarbeiter" : "MITARBEITER";
    EXPECT_EQ(std::string(check(expected).c_str()),
              "Field count differ: " + buchung + "\nMissing table LIEFERUNG_ARTIKEL\nIndex count differ: " +
                  mitarbeiter + "\nIndex missing: " + mitarbeiter + ".MA_CODE_IDX\n");

    // The schema as the engine gave it: its own integer type for the flags, no version.
    DatabaseSchema dumped;
    // After the mismatch, the check has left its reading of the database in TESTDB.xml. The 9
    // shipped tables minus the dropped one give 8, and the added NOTIZ column is present.
    dumped.readSchemaFile((temp + "/TESTDB.xml").c_str());
    EXPECT_EQ(dumped.dbVersion, -1);
    EXPECT_EQ(dumped.tables.size(), 8u);
    EXPECT_NE(dumped.tables["BUCHUNG"].findField("NOTIZ"), nullptr);
    EXPECT_EQ(dumped.tables["VERKAUF"].findField("FERTIG")->iFldType, fldINT32);
}

TEST_F(SchemaOnEngine, ADatabaseMadeBeforeAnIndexWasAddedGetsIt) {
    DatabaseSchema expected;
    readShipped(expected);
    {
        DatabaseSchema creator;
        readShipped(creator);
        creator.createDatabase(connector, kind);
    }
    exec("testdb", "DROP INDEX VERKAUF_MITARBEITER_IDX");
    exec("testdb", "DROP INDEX VERKAUF_ARTIKEL_ARTIKEL_IDX");
    exec("testdb", "ALTER TABLE BUCHUNG ADD COLUMN NOTIZ VARCHAR(20)");
    DatabaseSchema actual;
    EXPECT_STRNE(checkDatabase(actual, expected, connector).c_str(), "No errors");
    // While BUCHUNG's extra column is still a difference, addMissingIndexes adds nothing and
    // returns 0.
    EXPECT_EQ(actual.addMissingIndexes(expected), 0) << "another difference";
    EXPECT_NE(std::string(actual.compareSchema(expected).c_str()).find("Index missing"), std::string::npos);

    exec("testdb", "ALTER TABLE BUCHUNG DROP COLUMN NOTIZ");
    actual.readSchemaFromDatabase(*actual.database());
    // With only the two dropped indexes left as differences, both are created and counted. A
    // second call finds none to add.
    EXPECT_EQ(actual.addMissingIndexes(expected), 2);
    EXPECT_STREQ(actual.compareSchema(expected).c_str(), "");
    EXPECT_EQ(actual.addMissingIndexes(expected), 0);
    EXPECT_STREQ(check(expected).c_str(), "No errors");
}

// LINE refers to HEAD through a two-field key; both directions come back from the catalog.
void referencingSchema(DatabaseSchema& schema) {
    // Field numbers count from 1. HEAD's key is ID and NR, and the reference pairs HEAD.ID with
    // LINE.HEAD_ID (2) and HEAD.NR with LINE.HEAD_NR (3). LINE holds the same link from its side
    // as rintDEPENDENT.
    TableBuilder("HEAD")
        .field("ID", fldINT32)
        .field("NR", fldINT32)
        .field("TEXT", fldZSTRING, 30)
        .primary({1, 2})
        .index("HEAD_TEXT", false, true, {3})
        .check(1)
        .check(2)
        .reference("LINE_HEAD", rintMASTER, "LINE", {{1, 2}, {2, 3}})
        .into(schema);
    TableBuilder("LINE")
        .field("ID", fldINT32)
        .field("HEAD_ID", fldINT32)
        .field("HEAD_NR", fldINT32)
        .field("AMOUNT", fldFLOAT)
        .field("WHEN_DONE", fldTIMESTAMP)
        .primary({1})
        .index("HEAD_ID", false, false, {2, 3})
        .check(1)
        .reference("LINE_HEAD", rintDEPENDENT, "HEAD", {{2, 1}, {3, 2}})
        .into(schema);
}

TEST_F(SchemaOnEngine, ReferencesAndCompositeKeysComeBack) {
    DatabaseSchema expected;
    referencingSchema(expected);
    DatabaseSchema creator;
    referencingSchema(creator);
    creator.createDatabase(connector, kind);
    EXPECT_STREQ(check(expected).c_str(), "No errors");

    DatabaseSchema actual;
    // A dbVersion set beforehand survives the read (4 here), and the passed database is used
    // without being owned.
    actual.dbVersion = 4;
    actual.readSchemaFromDatabase(*database);
    EXPECT_EQ(actual.dbVersion, 4);
    EXPECT_EQ(actual.database(), database.get());
    EXPECT_FALSE(actual.ownsDatabase());
    const TableSchema* head = actual.tables.find("HEAD");
    ASSERT_NE(head, nullptr);
    ASSERT_EQ(head->references.size(), 1u);
    EXPECT_EQ(head->references[0].eType, rintMASTER);
    EXPECT_STRCASEEQ(tableBaseName(head->references[0].szTblName).c_str(), "LINE");
    // Element 1 is the key's second pair: NR (field 2) to HEAD_NR (field 3).
    EXPECT_EQ(head->references[0].aiThisTabFld[1], 2);
    EXPECT_EQ(head->references[0].aiOthTabFld[1], 3);
    EXPECT_EQ(head->findPrimaryIndex()->iFldsInKey, 2);

    // Reading again replaces what was read; the walk order follows the links.
    actual.readSchemaFromDatabase(*database);
    EXPECT_EQ(actual.tables.size(), 2u);
    std::string order;
    actual.walkTables(rintMASTER, [&](TableSchema& t) { order += std::string(t.name.c_str()) + " "; });
    // With rintMASTER, the walk visits LINE before HEAD.
    EXPECT_STRCASEEQ(order.c_str(), "LINE HEAD ");
}

TEST_F(SchemaOnEngine, FailingStatementRollsBackAndReachesTheCaller) {
    // B already exists, so creating the schema's B fails. Afterwards only B remains, so A's
    // creation was undone, while the script file was still written.
    exec("testdb", "CREATE TABLE B (X INTEGER)");
    DatabaseSchema schema;
    TableBuilder("A").field("ID", fldINT32).into(schema);
    TableBuilder("B").field("ID", fldINT32).into(schema);
    TableBuilder("C").field("ID", fldINT32).into(schema);
    EXPECT_THROW(schema.createDatabase(connector, kind), db::EngineError);
    EXPECT_TRUE(tempFile("TESTDB.sql"));
    DatabaseSchema actual;
    actual.readSchemaFromDatabase(*database);
    EXPECT_EQ(actual.tables.size(), 1u);
    EXPECT_NE(actual.tables.find("B"), nullptr);
    // The schema's connection is still usable afterwards.
    ASSERT_NE(schema.database(), nullptr);
    EXPECT_FALSE(schema.database()->inTransaction());
}

TEST_F(SchemaOnEngine, UnknownTypeWritesAndRunsNothing) {
    DatabaseSchema schema;
    TableBuilder("A").field("ID", fldINT32).into(schema);
    // Type code 4 has no SQL type. createDatabase throws before writing a script, leaves the
    // schema without a connection and creates no table.
    TableBuilder("B").field("FLAG", 4).into(schema);
    try {
        schema.createDatabase(connector, kind);
        FAIL();
    } catch (const LibraryException& e) {
        EXPECT_STREQ(e.what(), "unkown type");
    }
    EXPECT_FALSE(tempFile("TESTDB.sql"));
    EXPECT_EQ(schema.database(), nullptr);
    DatabaseSchema actual;
    actual.readSchemaFromDatabase(*database);
    EXPECT_EQ(actual.tables.size(), 0u);
}

TEST_F(SchemaOnEngine, ConnectNamesTheDatabaseAfterTheAlias) {
    db::Database connection;
    // false gives a non-exclusive connection with a login prompt. Empty user and password add no
    // USER NAME or PASSWORD parameter.
    DBconnector{"TESTDB", "", ""}.connect(connection, false);
    EXPECT_TRUE(connection.connected());
    EXPECT_EQ(connection.databaseName(), "TESTDBtheDatabase");
    EXPECT_FALSE(connection.params().contains("PASSWORD"));
    EXPECT_FALSE(connection.params().contains("USER NAME"));
    EXPECT_TRUE(connection.loginPrompt());
    EXPECT_FALSE(connection.exclusive());

    db::Database missing;
    DBconnector unknown{"NO_SUCH_ALIAS", "", ""};
    // An alias missing from the configuration throws DatabaseError and leaves the connection
    // closed.
    EXPECT_THROW(unknown.connect(missing, false), db::DatabaseError);
    EXPECT_FALSE(missing.connected());
}
