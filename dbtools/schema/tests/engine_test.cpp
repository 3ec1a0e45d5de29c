#include "platform/db/tests/sqlite_backend.h"

#include "engine.h"

#include <sstream>

TEST_F(SchemaOnEngine, DescriptionLeavesThePasswordOut) {
    database->close();
    db::Database connection;
    DBconnector{"TESTDB", "CLUB", "geheim"}.connect(connection, true);
    EXPECT_TRUE(connection.exclusive());
    EXPECT_FALSE(connection.loginPrompt());
    EXPECT_EQ(connection.params().value("PASSWORD"), "geheim");
    std::ostringstream log;
    writeDatabaseDescription(connection, log);
    EXPECT_EQ(log.str(), "USER NAME=CLUB\nName: TESTDB\nDescr: Embedded SQLite database\nPhysical: " +
                             aliases.folder + "\nType: STANDARD\n");
}

TEST_F(SchemaOnEngine, DescriptionOfAnAliasTheEngineLacksIsCut) {
    db::Database connection;
    connection.setAliasName("GONE");
    connection.params().setValue("USER NAME", "CLUB");
    connection.params().setValue("password", "geheim");
    std::ostringstream log;
    writeDatabaseDescription(connection, log);
    EXPECT_EQ(log.str(), "USER NAME=CLUB\n");
}

TEST_F(SchemaOnEngine, TablesWithADotInTheirNameAreLeftOut) {
    exec("testdb", "CREATE TABLE \"OWNER.ARTIKEL\" (X INTEGER)");
    exec("testdb", "CREATE TABLE ARTIKEL (X INTEGER)");
    DatabaseSchema actual;
    actual.readSchemaFromDatabase(*database);
    ASSERT_EQ(actual.tables.size(), 1u);
    EXPECT_EQ(actual.tables.elementAt(0).name, "ARTIKEL");
    EXPECT_EQ(actual.tables.elementAt(0).driverType, "STANDARD");
    EXPECT_EQ(actual.tables.elementAt(0).getPhysicalName(), "ARTIKEL");
}
