// The schema library on each database engine.

#include "testsupport/db/engines.h"

#include "builder.h"
#include "core/files.h"
#include "dbtools/schema/schema.h"
#include "platform/db/errors.h"
#include "platform/db/query.h"
#include "platform/db/session.h"
#include "testsupport/tempfolder.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

using namespace vesk;
using namespace vesk::vcl;
using ::test::TableBuilder;

// Typed over the engines. TEMP is held by an optional EnvironmentSetting that TearDown resets
// before the engine's teardown, and kind stores the driver kind that createDatabase takes.
template <typename Engine> class SchemaOnEngine : public EngineTest<Engine> {
protected:
    void SetUp() override {
        EngineTest<Engine>::SetUp();
        if (this->HasFatalFailure()) return;
        temp = this->aliases.path("tmp");
        ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
        tempSetting.emplace("TEMP", temp);
        kind = getDriverKind(this->database->driverName());
    }
    void TearDown() override {
        tempSetting.reset();
        EngineTest<Engine>::TearDown();
    }

    // The bytes of a file in the temporary folder, or nothing when it does not exist.
    std::optional<std::string> tempFile(const std::string& name) const {
        return vesk::test::readFile(temp + "/" + name);
    }

    static void readShipped(DatabaseSchema& schema) {
        schema.readSchemaFile(fromSystemName(VESK_SHIPPED_SCHEMA));
    }

    STRING check(const DatabaseSchema& expected) {
        DatabaseSchema actual;
        return checkDatabase(actual, expected, connector);
    }

    DBconnector connector{"TESTDB", "", ""};
    std::string temp;
    std::optional<vesk::test::EnvironmentSetting> tempSetting;
    int kind = 0;
};
// Instantiates every SchemaOnEngine test for each engine in engines::All, with engines::Names
// naming each instance.
TYPED_TEST_SUITE(SchemaOnEngine, engines::All, engines::Names);

// The key acceptance test: the shipped schema file creates a database that
// the engine reads back as the same schema, with the version the till needs.
TYPED_TEST(SchemaOnEngine, ShippedSchemaCreatesAMatchingDatabase) {
    DatabaseSchema expected;
    this->readShipped(expected);
    // Stops early unless the shipped file holds 9 tables and version 6.
    ASSERT_EQ(expected.tables.size(), 9u);
    ASSERT_EQ(expected.dbVersion, 6);
    {
        DatabaseSchema creator;
        this->readShipped(creator);
        creator.createDatabase(this->connector, this->kind);
        // The creator keeps the connection it opened, named after the alias followed by
        // theDatabase.
        EXPECT_TRUE(creator.ownsDatabase());
        ASSERT_NE(creator.database(), nullptr);
        EXPECT_EQ(creator.database()->databaseName(), "TESTDBtheDatabase");
        EXPECT_TRUE(creator.database()->connected());
    }
    EXPECT_STREQ(this->check(expected).c_str(), "No errors");
    // A check that finds no difference leaves no TESTDB.xml behind.
    EXPECT_FALSE(this->tempFile("TESTDB.xml"));
    EXPECT_EQ(scalar("testdb", "select int_value from config where entry_name = 'dbVersion'"), "6");

    // The statements are separated by "\r\n/\r\n", with ARTIKEL's table first and the dbVersion 6
    // row in CONFIG last.
    std::string script = this->tempFile("TESTDB.sql").value_or("");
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

TYPED_TEST(SchemaOnEngine, CheckReportsDifferencesAndLeavesTheLiveSchema) {
    DatabaseSchema expected;
    this->readShipped(expected);
    {
        DatabaseSchema creator;
        this->readShipped(creator);
        creator.createDatabase(this->connector, this->kind);
    }
    exec("testdb", "ALTER TABLE BUCHUNG ADD COLUMN NOTIZ VARCHAR(20)");
    exec("testdb", "DROP INDEX MA_CODE_IDX");
    exec("testdb", "DROP TABLE LIEFERUNG_ARTIKEL");
    // Names read back from PostgreSQL are lower case, so the expected report depends on the
    // engine.
    std::string buchung = this->postgres ? "buchung" : "BUCHUNG";
    std::string mitarbeiter = this->postgres ? "mitarbeiter" : "MITARBEITER";
    EXPECT_EQ(std::string(this->check(expected).c_str()),
              "Field count differ: " + buchung + "\nMissing table LIEFERUNG_ARTIKEL\nIndex count differ: " +
                  mitarbeiter + "\nIndex missing: " + mitarbeiter + ".MA_CODE_IDX\n");

    // The schema as the engine gave it: its own integer type for the flags, no version.
    DatabaseSchema dumped;
    // The differing check left TESTDB.xml with 8 tables, the shipped 9 minus LIEFERUNG_ARTIKEL,
    // including the new NOTIZ column.
    dumped.readSchemaFile((this->temp + "/TESTDB.xml").c_str());
    EXPECT_EQ(dumped.dbVersion, -1);
    EXPECT_EQ(dumped.tables.size(), 8u);
    EXPECT_NE(dumped.tables["BUCHUNG"].findField("NOTIZ"), nullptr);
    EXPECT_EQ(dumped.tables["VERKAUF"].findField("FERTIG")->iFldType, fldINT32);
}

TYPED_TEST(SchemaOnEngine, ADatabaseMadeBeforeAnIndexWasAddedGetsIt) {
    DatabaseSchema expected;
    this->readShipped(expected);
    {
        DatabaseSchema creator;
        this->readShipped(creator);
        creator.createDatabase(this->connector, this->kind);
    }
    exec("testdb", "DROP INDEX VERKAUF_MITARBEITER_IDX");
    exec("testdb", "DROP INDEX VERKAUF_ARTIKEL_ARTIKEL_IDX");
    exec("testdb", "ALTER TABLE BUCHUNG ADD COLUMN NOTIZ VARCHAR(20)");
    DatabaseSchema actual;
    EXPECT_STRNE(checkDatabase(actual, expected, this->connector).c_str(), "No errors");
    // As long as another difference remains, no index is added and the call returns 0.
    EXPECT_EQ(actual.addMissingIndexes(expected), 0) << "another difference";
    EXPECT_NE(std::string(actual.compareSchema(expected).c_str()).find("Index missing"), std::string::npos);

    exec("testdb", "ALTER TABLE BUCHUNG DROP COLUMN NOTIZ");
    actual.readSchemaFromDatabase(*actual.database());
    // Once the indexes are the only differences, the two dropped ones are created; a repeated call
    // adds 0.
    EXPECT_EQ(actual.addMissingIndexes(expected), 2);
    EXPECT_STREQ(actual.compareSchema(expected).c_str(), "");
    EXPECT_EQ(actual.addMissingIndexes(expected), 0);
    EXPECT_STREQ(this->check(expected).c_str(), "No errors");
}

// LINE refers to HEAD through a two-field key; both directions come back from the catalog.
void referencingSchema(DatabaseSchema& schema) {
    // Fields are numbered from 1. The pairs {1, 2} and {2, 3} link HEAD.ID to LINE.HEAD_ID and
    // HEAD.NR to LINE.HEAD_NR, and LINE states the link from its side as rintDEPENDENT.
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

TYPED_TEST(SchemaOnEngine, ReferencesAndCompositeKeysComeBack) {
    DatabaseSchema expected;
    referencingSchema(expected);
    DatabaseSchema creator;
    referencingSchema(creator);
    creator.createDatabase(this->connector, this->kind);
    EXPECT_STREQ(this->check(expected).c_str(), "No errors");

    DatabaseSchema actual;
    // The preset version 4 survives the read, and the fixture's database is used without being
    // owned.
    actual.dbVersion = 4;
    actual.readSchemaFromDatabase(*this->database);
    EXPECT_EQ(actual.dbVersion, 4);
    EXPECT_EQ(actual.database(), this->database.get());
    EXPECT_FALSE(actual.ownsDatabase());
    const TableSchema* head = actual.tables.find("HEAD");
    ASSERT_NE(head, nullptr);
    ASSERT_EQ(head->references.size(), 1u);
    EXPECT_EQ(head->references[0].eType, rintMASTER);
    EXPECT_STRCASEEQ(tableBaseName(head->references[0].szTblName).c_str(), "LINE");
    // The second key pair links field 2, NR, to field 3, HEAD_NR.
    EXPECT_EQ(head->references[0].aiThisTabFld[1], 2);
    EXPECT_EQ(head->references[0].aiOthTabFld[1], 3);
    EXPECT_EQ(head->findPrimaryIndex()->iFldsInKey, 2);

    // Reading again replaces what was read; the walk order follows the links.
    actual.readSchemaFromDatabase(*this->database);
    EXPECT_EQ(actual.tables.size(), 2u);
    std::string order;
    actual.walkTables(rintMASTER, [&](TableSchema& t) { order += std::string(t.name.c_str()) + " "; });
    // Reading twice still gives 2 tables, and with rintMASTER the walk visits LINE before HEAD.
    EXPECT_STRCASEEQ(order.c_str(), "LINE HEAD ");
}

TYPED_TEST(SchemaOnEngine, FailingStatementRollsBackAndReachesTheCaller) {
    // The existing B makes the schema's CREATE of B fail. Only B is left afterwards, so A was
    // rolled back, though the script file exists.
    exec("testdb", "CREATE TABLE B (X INTEGER)");
    DatabaseSchema schema;
    TableBuilder("A").field("ID", fldINT32).into(schema);
    TableBuilder("B").field("ID", fldINT32).into(schema);
    TableBuilder("C").field("ID", fldINT32).into(schema);
    EXPECT_THROW(schema.createDatabase(this->connector, this->kind), db::EngineError);
    EXPECT_TRUE(this->tempFile("TESTDB.sql"));
    DatabaseSchema actual;
    actual.readSchemaFromDatabase(*this->database);
    EXPECT_EQ(actual.tables.size(), 1u);
    EXPECT_NE(actual.tables.find("B"), nullptr);
    // The schema's connection is still usable afterwards.
    ASSERT_NE(schema.database(), nullptr);
    EXPECT_FALSE(schema.database()->inTransaction());
}

TYPED_TEST(SchemaOnEngine, UnknownTypeWritesAndRunsNothing) {
    DatabaseSchema schema;
    TableBuilder("A").field("ID", fldINT32).into(schema);
    // Type code 4 has no SQL type. The call throws before any script is written or connection
    // kept, and no table is created.
    TableBuilder("B").field("FLAG", 4).into(schema);
    try {
        schema.createDatabase(this->connector, this->kind);
        FAIL();
    } catch (const LibraryException& e) {
        EXPECT_STREQ(e.what(), "unkown type");
    }
    EXPECT_FALSE(this->tempFile("TESTDB.sql"));
    EXPECT_EQ(schema.database(), nullptr);
    DatabaseSchema actual;
    actual.readSchemaFromDatabase(*this->database);
    EXPECT_EQ(actual.tables.size(), 0u);
}

TYPED_TEST(SchemaOnEngine, ConnectNamesTheDatabaseAfterTheAlias) {
    db::Database connection;
    // false gives a shared connection with a login prompt, and empty credentials add no parameters
    // for them.
    DBconnector{"TESTDB", "", ""}.connect(connection, false);
    EXPECT_TRUE(connection.connected());
    EXPECT_EQ(connection.databaseName(), "TESTDBtheDatabase");
    EXPECT_FALSE(connection.params().contains("PASSWORD"));
    EXPECT_FALSE(connection.params().contains("USER NAME"));
    EXPECT_TRUE(connection.loginPrompt());
    EXPECT_FALSE(connection.exclusive());

    db::Database missing;
    DBconnector unknown{"NO_SUCH_ALIAS", "", ""};
    // An unknown alias throws DatabaseError and leaves the connection unconnected.
    EXPECT_THROW(unknown.connect(missing, false), db::DatabaseError);
    EXPECT_FALSE(missing.connected());
}

// What only the embedded engine shows.
class SchemaOnSqlite : public SchemaOnEngine<engines::Sqlite> {};

TEST_F(SchemaOnSqlite, DescriptionLeavesThePasswordOut) {
    // The fixture's connection is closed first, since the next connect asks for an exclusive one.
    database->close();
    db::Database connection;
    // true gives an exclusive connection without a login prompt. The user and password land in its
    // parameters.
    DBconnector{"TESTDB", "CLUB", "geheim"}.connect(connection, true);
    EXPECT_TRUE(connection.exclusive());
    EXPECT_FALSE(connection.loginPrompt());
    EXPECT_EQ(connection.params().value("PASSWORD"), "geheim");
    std::ostringstream log;
    writeDatabaseDescription(connection, log);
    // The description has the USER NAME line and then the alias's name, description, folder and
    // type, but not the PASSWORD value.
    EXPECT_EQ(log.str(), "USER NAME=CLUB\nName: TESTDB\nDescr: Embedded SQLite database\nPhysical: " +
                             aliases.folder + "\nType: STANDARD\n");
}

TEST_F(SchemaOnSqlite, DescriptionOfAnAliasTheEngineLacksIsCut) {
    db::Database connection;
    // GONE is in no alias configuration, so the description stops after the USER NAME line. The
    // lower-case password key is left out as well.
    connection.setAliasName("GONE");
    connection.params().setValue("USER NAME", "CLUB");
    connection.params().setValue("password", "geheim");
    std::ostringstream log;
    writeDatabaseDescription(connection, log);
    EXPECT_EQ(log.str(), "USER NAME=CLUB\n");
}

TEST_F(SchemaOnSqlite, TablesWithADotInTheirNameAreLeftOut) {
    // The table named with a dot is skipped when the catalog is read. Plain ARTIKEL is the only
    // table, with driver type STANDARD and a physical name equal to its name.
    exec("testdb", "CREATE TABLE \"OWNER.ARTIKEL\" (X INTEGER)");
    exec("testdb", "CREATE TABLE ARTIKEL (X INTEGER)");
    DatabaseSchema actual;
    actual.readSchemaFromDatabase(*database);
    ASSERT_EQ(actual.tables.size(), 1u);
    EXPECT_EQ(actual.tables.elementAt(0).name, "ARTIKEL");
    EXPECT_EQ(actual.tables.elementAt(0).driverType, "STANDARD");
    EXPECT_EQ(actual.tables.elementAt(0).getPhysicalName(), "ARTIKEL");
}
