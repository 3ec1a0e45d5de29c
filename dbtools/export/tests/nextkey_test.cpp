/*
 * Checks that nextKey gives the largest key plus one, or 1 when no row matches. It also checks a
 * table name given in lower case or with .DB, an optional filter, and the errors raised for a
 * malformed column and a missing table.
 */
#include "dbtools/export/nextkey.h"

#include "platform/db/errors.h"

#include "testsupport/db/backend.h"

using namespace vesk;

TEST_F(DbFolder, NextKeyIsTheLargestPlusOne) {
    exec("CREATE TABLE VERKAUF_ARTIKEL (ID INTEGER NOT NULL PRIMARY KEY, VERKAUF INTEGER)");
    EXPECT_EQ(nextKey("testdb", "VERKAUF_ARTIKEL", "ID"), 1);
    exec("insert into VERKAUF_ARTIKEL values (41, 7), (12, 8)");
    EXPECT_EQ(nextKey("testdb", "VERKAUF_ARTIKEL.DB", "ID"), 42);
    EXPECT_EQ(nextKey("testdb", "verkauf_artikel", "ID", "VERKAUF = 8"), 13);
    EXPECT_EQ(nextKey("testdb", "VERKAUF_ARTIKEL", "ID", "VERKAUF = 9"), 1);
    exec("delete from VERKAUF_ARTIKEL where ID = 41");
    // After 41 is deleted the largest key is 12, so 13.
    EXPECT_EQ(nextKey("testdb", "VERKAUF_ARTIKEL", "ID"), 13);
    EXPECT_THROW(nextKey("testdb", "VERKAUF_ARTIKEL", "ID); drop table X; --"), db::DatabaseError);
    EXPECT_THROW(nextKey("testdb", "NO_TABLE", "ID"), db::EngineError);
}
