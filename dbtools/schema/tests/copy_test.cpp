/*
 * Runs copyTables only against PostgreSQL, as a typed suite. A fixture sets up an alias for a
 * file-based source SRC and for the server destination DST, and creates the same HEAD and LINE
 * tables in both. It seeds DST with one row in each table, so that replacement and rollback can be
 * seen. The tests compare rows read back as text, check that a unique violation comes through as
 * EngineError with SQLSTATE 23505 while DST keeps its rows, and call Connection::emptyTables
 * directly.
 */
#include "testsupport/db/engines.h"

#include "dbtools/schema/schema.h"
#include "platform/db/driver.h"
#include "platform/db/errors.h"
#include "platform/db/session.h"

#include <sys/stat.h>

#include <string>
#include <vector>

using namespace vesk;
using namespace vesk::vcl;

namespace {

// An embedded source SRC and this test's server database as the destination DST.
template <typename Engine> class CopyIntoPostgres : public EngineTest<Engine> {
protected:
    void SetUp() override {
        EngineTest<Engine>::SetUp();
        // The source folder must not exist yet; the assertion stops the test when mkdir fails.
        ASSERT_EQ(mkdir(this->aliases.path("src").c_str(), 0700), 0);
        this->aliases.writeConfig(this->engine.aliasSection("TESTDB", this->aliases) +
                                  this->engine.aliasSection("DST", this->aliases) +
                                  "[SRC]\nTYPE=STANDARD\nPATH=" + this->aliases.path("src") + "\n");
        connect(source, "SRC");
        connect(destination, "DST");
        // exec reaches each database under these names, so both sides get identical tables, with
        // LINE.HEAD referring to HEAD.ID.
        for (const char* base : {"SRCtheDatabase", "DSTtheDatabase"}) {
            exec(base, "CREATE TABLE HEAD (ID INTEGER PRIMARY KEY, NAME VARCHAR(60), NOTIZ VARCHAR(200), "
                       "PREIS FLOAT, DATUM TIMESTAMP)");
            exec(base, "CREATE TABLE LINE (ID INTEGER PRIMARY KEY, HEAD INTEGER REFERENCES HEAD(ID))");
        }
        // The seeded rows with ID 7 show later whether the copy replaced DST's contents or brought
        // them back after a failure.
        exec("DSTtheDatabase", "INSERT INTO HEAD (ID, NAME) VALUES (7, 'old')");
        exec("DSTtheDatabase", "INSERT INTO LINE VALUES (7, 7)");
    }

    static void connect(DatabaseSchema& schema, const char* alias) {
        auto connection = std::make_unique<db::Database>();
        DBconnector{alias, "", ""}.connect(*connection, false, true);
        // Each schema owns its connection after adoptDatabase.
        schema.adoptDatabase(std::move(connection));
    }

    int copy() {
        // Both schemas are read from their live databases before copying. The count returned is
        // the number of copied rows, which TheRowsReadBackAsTheyWere checks as 5 + 2500.
        source.readSchemaFromDatabase(*source.database());
        destination.readSchemaFromDatabase(*destination.database());
        return destination.copyTables(source, nullptr);
    }

    // Every row of a table, its values as text joined by "|", NULL as "-".
    static std::vector<std::string> rows(const char* base, const char* sql) {
        // Only the database name is set on the query, and the values come back as text, one string
        // per row.
        db::Query q;
        q.setDatabaseName(base);
        q.setSQL(sql);
        q.open();
        std::vector<std::string> out;
        for (; !q.eof(); q.next()) {
            std::string row;
            for (int i = 0; i < q.fieldCount(); ++i)
                row +=
                    (i ? "|" : "") + (q.field(i).isNull() ? std::string("-") : q.field(i).asString().c_str());
            out.push_back(row);
        }
        return out;
    }

    DatabaseSchema source;
    DatabaseSchema destination;
};
TYPED_TEST_SUITE(CopyIntoPostgres, engines::PostgresOnly, engines::Names);

// Each text holds what COPY's text form must escape, or what it would read
// as the end of the data or as NULL.
TYPED_TEST(CopyIntoPostgres, TheRowsReadBackAsTheyWere) {
    // Each member is an SQL literal inserted as written, quotes included, with NULL as the bare
    // word. The ID values include both ends of the 32-bit range.
    struct Row {
        int id;
        const char* name;
        const char* note;
        const char* price;
        const char* date;
    } rowsIn[] = {
        {1, "'tab\there'", "'two\nlines\r\nand CR\r'", "2.5", "'2024-05-01 18:30:00.250'"},
        {2, "'back\\slash \\N \\t'", "'\\.'", "-1e300", "'1899-12-30 00:00:00.000'"},
        {3, "'Weiß Żubrówka €'", "NULL", "0.1", "NULL"},
        {2147483647, "NULL", "'\\'", "1.7976931348623157e308", "'2099-12-31 23:59:59.999'"},
        {-2147483647 - 1, "'x'", "'a\\\tb'", "NULL", "'2000-02-29 12:00:00.000'"},
    };
    for (const Row& r : rowsIn) {
        const std::string sql = "INSERT INTO HEAD VALUES (" + std::to_string(r.id) + ", " + r.name + ", " +
                                r.note + ", " + r.price + ", " + r.date + ")";
        exec("SRCtheDatabase", db::textFromEngine(sql.data(), sql.size()));
    }
    // Inserts LINE rows 1 to 2500. The head is i % 3 + 1, so i = 1, 2, 3 give heads 2, 3, 1, which
    // all exist in HEAD.
    exec("SRCtheDatabase", "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) "
                           "INSERT INTO LINE SELECT i, i % 3 + 1 FROM n");

    EXPECT_EQ(this->copy(), 5 + 2500);
    // Both sides run the same ordered query, so any difference in value, NULL or order shows up.
    for (const char* sql : {"SELECT ID, NAME, NOTIZ, PREIS, DATUM FROM HEAD ORDER BY ID",
                            "SELECT ID, HEAD FROM LINE ORDER BY ID"})
        EXPECT_EQ(this->rows("DSTtheDatabase", sql), this->rows("SRCtheDatabase", sql)) << sql;
}

// A unique violation in the rows of one bulk load: the copy fails with the
// server's word, and the emptied tables come back.
TYPED_TEST(CopyIntoPostgres, AFailureMidCopyIsReportedAndLeavesTheDestination) {
    // The unique index exists only in DST, so SRC accepts the duplicate 'a' in rows 1 and 3, and
    // the load into DST fails on it.
    exec("DSTtheDatabase", "CREATE UNIQUE INDEX HEAD_NAME ON HEAD (NAME)");
    exec("SRCtheDatabase", "INSERT INTO HEAD (ID, NAME) VALUES (1, 'a'), (2, 'b'), (3, 'a')");
    try {
        this->copy();
        FAIL() << "the copy succeeded";
    } catch (const db::EngineError& e) {
        EXPECT_EQ(std::string(e.sqlState().c_str()), "23505") << e.what();
    }
    // Both seeded rows are back, so the emptied tables were restored.
    EXPECT_EQ(this->rows("DSTtheDatabase", "SELECT ID, NAME FROM HEAD"), std::vector<std::string>{"7|old"});
    EXPECT_EQ(this->rows("DSTtheDatabase", "SELECT ID, HEAD FROM LINE"), std::vector<std::string>{"7|7"});
}

// TRUNCATE refuses a table that one outside the list refers to, even when
// that one is empty; such a list is emptied row by row.
TYPED_TEST(CopyIntoPostgres, EmptyingAMasterWithoutItsDependents) {
    // LINE is emptied first, so no row refers to HEAD when HEAD alone is listed.
    exec("DSTtheDatabase", "DELETE FROM LINE");
    db::Connection& connection = this->destination.database()->connection();
    connection.emptyTables({"HEAD"});
    EXPECT_TRUE(this->rows("DSTtheDatabase", "SELECT ID FROM HEAD").empty());

    exec("DSTtheDatabase", "INSERT INTO HEAD (ID, NAME) VALUES (8, 'new')");
    exec("DSTtheDatabase", "INSERT INTO LINE VALUES (8, 8)");
    // This time the dependent table and its master are listed together, the dependent first.
    connection.emptyTables({"LINE", "HEAD"});
    EXPECT_TRUE(this->rows("DSTtheDatabase", "SELECT ID FROM HEAD").empty());
    EXPECT_TRUE(this->rows("DSTtheDatabase", "SELECT ID FROM LINE").empty());
}

} // namespace
