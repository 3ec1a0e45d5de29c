/*
 * Copies tables between two embedded SQLite databases through DatabaseSchema and checks the hooks
 * the copy consults along the way. The CopyHooks fixture makes a folder and an alias for each side
 * and gives each schema a connection it owns. CopyTables adds linked HEAD and LINE tables with
 * rows on both sides, CopyTablesWithIndexes adds destination indexes, and CopyPages gives both
 * sides one schema. DatabaseSchema subclasses override acceptRecord on the source, beforePost on
 * the destination or copiesRowsUnchanged. The tests then check counts, progress output, the rows
 * and indexes left behind, and that no transaction stays open after success or failure.
 */
#include "testsupport/db/backend.h"

#include "dbtools/schema/schema.h"
#include "platform/db/session.h"
#include "platform/db/table.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>
#include <string>

using namespace vesk;
using namespace vesk::vcl;

namespace {

// Two embedded databases, SRC and DST, each open in a schema of its own.
class CopyHooks : public ::testing::Test {
protected:
    // The folders exist before the alias file points at them and before either connection opens.
    // The exec and scalar helpers reach the two connections as SRCtheDatabase and DSTtheDatabase,
    // the alias followed by theDatabase.
    void SetUp() override {
        for (const char* name : {"src", "dst"})
            ASSERT_EQ(mkdir(aliases.path(name).c_str(), 0700), 0);
        aliases.writeConfig("[SRC]\nTYPE=STANDARD\nPATH=" + aliases.path("src") +
                            "\n[DST]\nTYPE=STANDARD\nPATH=" + aliases.path("dst") + "\n");
        connect(source, "SRC");
        connect(destination, "DST");
    }

    static void connect(DatabaseSchema& schema, const char* alias) {
        auto connection = std::make_unique<db::Database>();
        DBconnector{alias, "", ""}.connect(*connection, false, true);
        // The schema takes the connection over from the unique_ptr. Later tests pass nullptr here
        // to leave a schema without a connection before another schema connects to the same alias.
        schema.adoptDatabase(std::move(connection));
    }

    AliasFolder aliases;
    DatabaseSchema source;
    DatabaseSchema destination;
};

// Records each progress display as "text:count " so a test can read back when show ran and with
// what table count. For 2500 accepted rows it reads "T:0 T:1000 T:2000 ".
class Logger : public ProgressLoger {
public:
    using ProgressLoger::ProgressLoger;
    void show() override {
        shown += std::string(currentText.c_str()) + ":" + std::to_string(tableRecords) + " ";
    }
    std::string shown;
};

// The two tables differ in one column each. EXTRA exists only in the source and is dropped;
// ONLYDEST exists only in the destination and keeps its default 5 on the copied row. Row 2 shows
// that NULLs stay NULL in each shared column, and row 1 that the timestamp keeps its milliseconds.
TEST_F(CopyHooks, ValuesMoveByTheSourceType) {
    exec("SRCtheDatabase",
         "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME VARCHAR(20), PREIS FLOAT, DATUM TIMESTAMP, "
         "FLAG SMALLINT, EXTRA INTEGER)");
    exec("SRCtheDatabase", "INSERT INTO T VALUES (1, 'Bier', 2.5, '2024-05-01 18:30:00.250', 1, 7)");
    exec("SRCtheDatabase", "INSERT INTO T (ID) VALUES (2)");
    exec("DSTtheDatabase",
         "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME VARCHAR(20), PREIS FLOAT, DATUM TIMESTAMP, "
         "FLAG SMALLINT, ONLYDEST INTEGER DEFAULT 5)");
    std::ostringstream log;
    Logger logger(log);
    EXPECT_EQ(destination.copyTable(source, "T", &logger), 2);
    EXPECT_EQ(log.str(), "Copy table T 2 record(s)\n");
    // show runs once, before any record, with a table count of 0; two records are too few to reach
    // another display.
    EXPECT_EQ(logger.shown, "T:0 ");
    EXPECT_EQ(logger.totalRecords, 2);
    EXPECT_EQ(scalar("DSTtheDatabase",
                     "SELECT ID || '|' || NAME || '|' || PREIS || '|' || DATUM || '|' || FLAG "
                     "|| '|' || ONLYDEST FROM T WHERE ID = 1"),
              "1|Bier|2.5|2024-05-01 18:30:00.250|1|5");
    EXPECT_EQ(scalar("DSTtheDatabase",
                     "SELECT count(*) FROM T WHERE ID = 2 AND NAME IS NULL AND PREIS IS NULL "
                     "AND DATUM IS NULL AND FLAG IS NULL"),
              "1");
    EXPECT_FALSE(destination.database()->inTransaction());
}

// Counts every record, accepts those with an even id.
class EvenOnly : public DatabaseSchema {
public:
    // Called with the source's data set for each record; returning false skips the record. Of ids
    // 1 to 5000, only the 2500 even ones reach the destination.
    bool acceptRecord(db::DataSet& set, const STRING&) override {
        return set.fieldByName("ID").asInteger() % 2 == 0;
    }
};

TEST_F(CopyHooks, ProgressEveryThousandAcceptedRecords) {
    EvenOnly evens;
    connect(evens, "SRC");
    exec("SRCtheDatabase", "CREATE TABLE T (ID INTEGER PRIMARY KEY)");
    exec("SRCtheDatabase", "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                           "INSERT INTO T SELECT i FROM n");
    exec("DSTtheDatabase", "CREATE TABLE T (ID INTEGER PRIMARY KEY)");
    std::ostringstream log;
    Logger logger(log);
    // The preset total shows that copyTable adds to totalRecords rather than resetting it: 10 +
    // 2500 = 2510.
    logger.totalRecords = 10;
    EXPECT_EQ(destination.copyTable(evens, "T", &logger), 2500);
    // Displays come at 0, 1000 and 2000 accepted records; 2500 stops short of 3000, so no fourth
    // display follows.
    EXPECT_EQ(logger.shown, "T:0 T:1000 T:2000 ");
    EXPECT_EQ(logger.totalRecords, 2510);
    EXPECT_EQ(log.str(), "Copy table T 2500 record(s)\n");
    EXPECT_EQ(scalar("DSTtheDatabase", "SELECT count(*) FROM T WHERE ID % 2 = 0"), "2500");
}

// A BLOB column has no type the copy can move. copyTable throws "Unknown Type", and the
// destination gets no row and keeps no open transaction.
TEST_F(CopyHooks, TypeThatCannotMoveLeavesTheRecordUnposted) {
    exec("SRCtheDatabase", "CREATE TABLE T (ID INTEGER PRIMARY KEY, DATA BLOB)");
    exec("SRCtheDatabase", "INSERT INTO T VALUES (1, x'00ff')");
    exec("DSTtheDatabase", "CREATE TABLE T (ID INTEGER PRIMARY KEY, DATA BLOB)");
    try {
        destination.copyTable(source, "T", nullptr);
        FAIL();
    } catch (const LibraryException& e) {
        EXPECT_STREQ(e.what(), "Unknown Type");
    }
    EXPECT_FALSE(destination.database()->inTransaction());
    EXPECT_EQ(scalar("DSTtheDatabase", "SELECT count(*) FROM T"), "0");
}

// HEAD is the master of LINE; EXTRA exists only in the destination.
void linkedTables(const char* database) {
    exec(database, "CREATE TABLE HEAD (ID INTEGER PRIMARY KEY, NAME VARCHAR(20))");
    exec(database, "CREATE TABLE LINE (ID INTEGER PRIMARY KEY, HEAD INTEGER REFERENCES HEAD(ID))");
}

class CopyTables : public CopyHooks {
protected:
    // Both sides hold HEAD and LINE. The destination also holds EXTRA, which the source lacks, and
    // one old row with id 7 in each of its tables. Each schema is then read back from its database
    // so it holds the tables and links the copy and emptying work from.
    void SetUp() override {
        CopyHooks::SetUp();
        linkedTables("SRCtheDatabase");
        linkedTables("DSTtheDatabase");
        exec("DSTtheDatabase", "CREATE TABLE EXTRA (ID INTEGER PRIMARY KEY)");
        exec("SRCtheDatabase", "INSERT INTO HEAD VALUES (1, 'a'), (2, 'b')");
        exec("SRCtheDatabase", "INSERT INTO LINE VALUES (1, 1), (2, 1), (3, 2)");
        exec("DSTtheDatabase", "INSERT INTO HEAD VALUES (7, 'old')");
        exec("DSTtheDatabase", "INSERT INTO LINE VALUES (7, 7)");
        exec("DSTtheDatabase", "INSERT INTO EXTRA VALUES (7)");
        source.readSchemaFromDatabase(*source.database());
        destination.readSchemaFromDatabase(*destination.database());
    }

    // Joins HEAD rows, LINE rows and EXTRA ids with slashes. coalesce turns an empty table into an
    // empty part, so the starting state reads "7old/7:7/7" and a fully emptied one reads "//".
    std::string destinationRows() {
        return scalar("DSTtheDatabase",
                      "SELECT coalesce((SELECT group_concat(ID || NAME) FROM HEAD), '') || '/' || "
                      "coalesce((SELECT group_concat(ID || ':' || HEAD) FROM LINE), '') || '/' || "
                      "coalesce((SELECT group_concat(ID) FROM EXTRA), '')");
    }
};

// The count 5 is HEAD's 2 plus LINE's 3. HEAD is logged before LINE, row 7 is gone from every
// table, and EXTRA ends empty although the source has no such table.
TEST_F(CopyTables, EmptiesThenCopiesMastersFirst) {
    std::ostringstream log;
    Logger logger(log);
    EXPECT_EQ(destination.copyTables(source, &logger), 5);
    EXPECT_EQ(log.str(), "Copy table HEAD 2 record(s)\nCopy table LINE 3 record(s)\n");
    EXPECT_EQ(destinationRows(), "1a,2b/1:1,2:1,3:2/");
    EXPECT_FALSE(destination.database()->inTransaction());
}

// Fails at the second line it posts.
class FailingDestination : public DatabaseSchema {
public:
    void beforePost(db::DataSet&, const STRING& tableName) override {
        // compareCI matches the table name regardless of case. The first LINE record posts and the
        // second throws, after HEAD's rows have already been posted.
        if (tableName.compareCI("LINE") == 0 && ++lines == 2) throw LibraryException("injected");
    }
    int lines = 0;
};

TEST_F(CopyTables, AFailureInTheMiddleLeavesTheDestinationAsItWas) {
    // The fixture's schema gives up its DST connection, and the failing schema connects and reads
    // its own, so beforePost runs on the destination side.
    destination.adoptDatabase(nullptr);
    FailingDestination failing;
    connect(failing, "DST");
    failing.readSchemaFromDatabase(*failing.database());
    EXPECT_THROW(failing.copyTables(source, nullptr), LibraryException);
    EXPECT_FALSE(failing.database()->inTransaction());
    // The old rows of all three tables are back, so the emptying and the rows already posted were
    // undone along with the failed LINE post.
    EXPECT_EQ(destinationRows(), "7old/7:7/7");
}

// The destination's own indexes, as the catalog holds them.
std::string destinationIndexes() {
    // sqlite_master holds a NULL sql for automatic indexes, so only indexes made by CREATE INDEX
    // appear. They are sorted by name to give a stable string.
    return scalar("DSTtheDatabase",
                  "SELECT group_concat(name || ': ' || sql, '; ') FROM "
                  "(SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                  "ORDER BY name)");
}

class CopyTablesWithIndexes : public CopyTables {
protected:
    void SetUp() override {
        CopyTables::SetUp();
        exec("DSTtheDatabase", "CREATE INDEX LINE_HEAD_IDX ON LINE (HEAD)");
        exec("DSTtheDatabase", "CREATE UNIQUE INDEX HEAD_NAME_IDX ON HEAD (NAME)");
        // The destination schema is read again so it knows the two new indexes. before keeps their
        // catalog text for comparison after the copy.
        destination.readSchemaFromDatabase(*destination.database());
        before = destinationIndexes();
    }
    std::string before;
};

TEST_F(CopyTablesWithIndexes, TheIndexesComeBackAsTheyWereAndHoldTheNewRows) {
    EXPECT_EQ(destination.copyTables(source, nullptr), 5);
    EXPECT_EQ(destinationRows(), "1a,2b/1:1,2:1,3:2/");
    EXPECT_EQ(destinationIndexes(), before);
    // integrity_check shows the indexes agree with the table rows. INDEXED BY forces LINE_HEAD_IDX
    // to answer the query, which finds LINE rows 1 and 2 of HEAD 1.
    EXPECT_EQ(scalar("DSTtheDatabase", "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(
        scalar("DSTtheDatabase", "SELECT group_concat(ID) FROM LINE INDEXED BY LINE_HEAD_IDX WHERE HEAD = 1"),
        "1,2");
}

TEST_F(CopyTablesWithIndexes, AFailureKeepsTheIndexes) {
    destination.adoptDatabase(nullptr);
    FailingDestination failing;
    connect(failing, "DST");
    failing.readSchemaFromDatabase(*failing.database());
    EXPECT_THROW(failing.copyTables(source, nullptr), LibraryException);
    EXPECT_EQ(destinationRows(), "7old/7:7/7");
    EXPECT_EQ(destinationIndexes(), before);
}

// The unique index is made again after the rows: rows that break it fail the whole copy.
TEST_F(CopyTablesWithIndexes, RowsThatBreakAUniqueIndexLeaveTheDestinationAsItWas) {
    // Both HEAD rows now carry NAME 'a', which HEAD_NAME_IDX cannot hold twice.
    exec("SRCtheDatabase", "UPDATE HEAD SET NAME = 'a'");
    EXPECT_THROW(destination.copyTables(source, nullptr), LibraryException);
    EXPECT_FALSE(destination.database()->inTransaction());
    EXPECT_EQ(destinationRows(), "7old/7:7/7");
    EXPECT_EQ(destinationIndexes(), before);
}

// Hooks that change no row, on both sides.
class Unchanged : public DatabaseSchema {
public:
    // Returning true tells the copy that no hook alters a row. Together with matching schemas,
    // this lets copyTables move pages instead of rows.
    bool copiesRowsUnchanged(const DatabaseSchema&) const override { return true; }
};

// Two databases of one schema; the source's header carries a mark that only a copy of its pages brings along.
class CopyPages : public CopyHooks {
protected:
    void SetUp() override {
        CopyHooks::SetUp();
        // Both sides get identical tables and an identical index, so the schemas match.
        // user_version 7 is set only in the source.
        for (const char* database : {"SRCtheDatabase", "DSTtheDatabase"}) {
            linkedTables(database);
            exec(database, "CREATE INDEX LINE_HEAD_IDX ON LINE (HEAD)");
        }
        exec("SRCtheDatabase", "INSERT INTO HEAD VALUES (1, 'a'), (2, 'b')");
        exec("SRCtheDatabase", "INSERT INTO LINE VALUES (1, 1), (2, 1), (3, 2)");
        exec("SRCtheDatabase", "PRAGMA user_version = 7");
        exec("DSTtheDatabase", "INSERT INTO HEAD VALUES (7, 'old')");
        source.readSchemaFromDatabase(*source.database());
        // The fixture's DST connection is dropped, and unchanged reads the destination schema
        // through a connection of its own.
        destination.adoptDatabase(nullptr);
        connect(unchanged, "DST");
        unchanged.readSchemaFromDatabase(*unchanged.database());
    }
    // Joins HEAD rows, LINE rows and user_version with slashes. A trailing 7 shows the source's
    // header arrived; a trailing 0 shows the rows were copied one by one.
    std::string copied() {
        return scalar("DSTtheDatabase", "SELECT (SELECT group_concat(ID || NAME) FROM HEAD) || '/' || "
                                        "(SELECT group_concat(ID || ':' || HEAD) FROM LINE) || '/' || "
                                        "(SELECT user_version FROM pragma_user_version)");
    }
    Unchanged unchanged;
};

TEST_F(CopyPages, RowsThatNoHookChangesMoveByPagesAndAreLoggedAsRows) {
    std::ostringstream log;
    Logger logger(log);
    EXPECT_EQ(unchanged.copyTables(source, &logger), 5);
    // A page copy still logs one line per table with its row count. The case-blind comparison lets
    // table names come back in another case.
    EXPECT_STRCASEEQ(log.str().c_str(), "Copy table HEAD 2 record(s)\nCopy table LINE 3 record(s)\n");
    EXPECT_EQ(logger.totalRecords, 5);
    EXPECT_EQ(copied(), "1a,2b/1:1,2:1,3:2/7");
    EXPECT_FALSE(unchanged.database()->inTransaction());
    EXPECT_EQ(scalar("DSTtheDatabase", "PRAGMA integrity_check"), "ok");
}

// Rows go one by one where a hook may change them or the schemas differ.
TEST_F(CopyPages, TheBaseHooksCopyTheRows) {
    unchanged.adoptDatabase(nullptr);
    DatabaseSchema base;
    connect(base, "DST");
    // A plain DatabaseSchema does not claim unchanged rows, so the copy goes row by row and
    // user_version stays 0.
    base.readSchemaFromDatabase(*base.database());
    EXPECT_EQ(base.copyTables(source, nullptr), 5);
    EXPECT_EQ(copied(), "1a,2b/1:1,2:1,3:2/0");
}

TEST_F(CopyPages, SchemasThatDifferCopyTheRows) {
    // The extra destination index makes the schemas differ, so rows are copied and the index still
    // exists afterwards.
    exec("DSTtheDatabase", "CREATE INDEX HEAD_NAME_IDX ON HEAD (NAME)");
    unchanged.readSchemaFromDatabase(*unchanged.database());
    EXPECT_EQ(unchanged.copyTables(source, nullptr), 5);
    EXPECT_EQ(copied(), "1a,2b/1:1,2:1,3:2/0");
    EXPECT_EQ(scalar("DSTtheDatabase", "SELECT count(*) FROM sqlite_master WHERE name = 'HEAD_NAME_IDX'"),
              "1");
}

TEST_F(CopyTables, EmptyingTakesDependentsFirstInOneTransaction) {
    // emptyTables clears HEAD, LINE and EXTRA, leaving "//", and leaves no transaction open.
    destination.emptyTables();
    EXPECT_EQ(destinationRows(), "//");
    EXPECT_FALSE(destination.database()->inTransaction());
}

TEST_F(CopyTables, MissingSourceTablesAreNamed) {
    // Tables of the calling schema that the given source lacks are listed one per line. The source
    // has no table the destination lacks, so the reverse call returns an empty string.
    EXPECT_EQ(std::string(destination.missingSourceTables(source).c_str()), "Missing table EXTRA\n");
    EXPECT_TRUE(source.missingSourceTables(destination).isEmpty());
}

} // namespace
