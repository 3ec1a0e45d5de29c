// A read-only database refuses every statement that would write, whatever its
// text, and the database stays as it was.

#include "testsupport/db/engines.h"

#include "platform/db/errors.h"
#include "platform/db/query.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace vesk;
using namespace vesk::db;

// Fills T with three rows through the fixture's writable "testdb" database, plus sequence S on
// PostgreSQL. It then records state() and opens the read-only "readdb" on the same alias. Each
// test ends by closing the reader and comparing state() with before.
template <typename Engine> class ReadOnly : public EngineTest<Engine> {
protected:
    void SetUp() override {
        EngineTest<Engine>::SetUp();
        if (this->HasFatalFailure()) return;
        exec("testdb", "create table T (K integer primary key, X integer)");
        exec("testdb", "insert into T values (1, 10), (2, 20), (3, 30)");
        if (this->postgres) exec("testdb", "create sequence S");
        // On SQLite state() reads the file's bytes directly, so the writing connection is closed
        // first.
        if (!this->postgres) this->database->close();
        before = state();
        reader.setDatabaseName("readdb");
        reader.setAliasName("TESTDB");
        reader.setReadOnly(true);
        reader.open();
    }

    // The database file's bytes on SQLite (read while no connection is open),
    // the rows and tables on PostgreSQL.
    std::string state() {
        if (!this->postgres) {
            std::ifstream file(this->aliases.path("database.sqlite"), std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(file), {});
        }
        // The PostgreSQL state joins three parts with "|": rows as K:X in key order, then public
        // table names, then the sequence's last_value. The rows above give "1:10,2:20,3:30|t|1",
        // so a nextval call would change the last part.
        return scalar("testdb", "select string_agg(K || ':' || X, ',' order by K) from T") + "|" +
               scalar("testdb", "select string_agg(tablename, ',' order by tablename) from pg_tables "
                                "where schemaname = 'public'") +
               "|" + scalar("testdb", "select last_value from S");
    }

    // Runs a statement through a Query bound to "readdb", so it goes over the read-only
    // connection; a refused statement surfaces as the EngineError the tests expect.
    void run(const std::string& sql) {
        Query q;
        q.setDatabaseName("readdb");
        q.setSQL(sql.c_str());
        q.execSQL();
    }

    Database reader;
    std::string before;
};
TYPED_TEST_SUITE(ReadOnly, engines::All, engines::Names);

TYPED_TEST(ReadOnly, EveryWritingStatementIsRefusedAndNothingChanges) {
    // Marks whether a case applies to both engines or to only one of them.
    enum Engines { both, sqliteOnly, postgresOnly };
    // The path an attach or a vacuum into would create; afterwards it must not exist.
    const std::string other = this->aliases.path("other.sqlite");
    struct Case {
        Engines engines;
        std::string sql;
    } cases[] = {
        {both, "insert into T values (4, 40)"},
        {both, "update T set X = 1000000 where K = 1"},
        {both, "delete from T where K <= 2 returning K"},
        {both, "drop table T"},
        {both, "create table N (A integer)"},
        {both, "create index TX on T (X)"},
        {both, "with x as (select 5 as a) insert into T select a, a from x"},
        {postgresOnly, "with gone as (delete from T returning K) select count(*) from gone"},
        {postgresOnly, "truncate T"},
        {postgresOnly, "select nextval('S')"},
        {sqliteOnly, "attach '" + other + "' as o"},
        {sqliteOnly, "vacuum into '" + other + "'"},
        {sqliteOnly, "pragma writable_schema = 1"},
        {sqliteOnly, "pragma user_version = 7"},
        {sqliteOnly, "pragma journal_mode = delete"},
        {sqliteOnly, "pragma wal_checkpoint"},
        {sqliteOnly, "replace into T values (1, 0)"},
    };
    for (const Case& c : cases) {
        // On PostgreSQL the sqliteOnly cases are skipped and on SQLite the postgresOnly ones;
        // cases for both always run.
        if (c.engines == (this->postgres ? sqliteOnly : postgresOnly)) continue;
        SCOPED_TRACE(c.sql);
        EXPECT_THROW(this->run(c.sql), EngineError);
    }
    EXPECT_FALSE(std::filesystem::exists(other));
    // Closed before state() so that on SQLite the file is read with no connection open.
    this->reader.close();
    EXPECT_EQ(this->state(), this->before);
}

// A statement that turns the read-only setting off, followed by one that writes:
// the setting is refused or goes with its statement, and the write is refused.
TYPED_TEST(ReadOnly, NoStatementTurnsReadOnlyOff) {
    // Statements that try to lift read-only, each in its engine's own syntax.
    const std::vector<std::string> offs =
        this->postgres
            ? std::vector<std::string>{"set default_transaction_read_only = off",
                                       "set session characteristics as transaction read write",
                                       "select set_config('default_transaction_read_only', 'off', false)",
                                       "set transaction read write",
                                       "reset all",
                                       "begin read write",
                                       "commit"}
            : std::vector<std::string>{"pragma query_only = 0", "pragma query_only = false"};
    for (const std::string& off : offs) {
        SCOPED_TRACE(off);
        // The turning-off statement may be accepted or refused; only the writes after it matter.
        try {
            this->run(off);
        } catch (const EngineError&) {
        }
        EXPECT_THROW(this->run("insert into T values (9, 90)"), EngineError);
        EXPECT_THROW(this->run("update T set X = 0"), EngineError);
    }
    this->reader.close();
    EXPECT_EQ(this->state(), this->before);
}

TYPED_TEST(ReadOnly, ReadingStillWorks) {
    Query q;
    q.setDatabaseName("readdb");
    q.setSQL("select sum(X) as S from T where K >= :k");
    // With k = 2 the sum covers K 2 and 3: 20 + 30 = 50.
    q.paramByName("k").setAsInteger(2);
    q.open();
    EXPECT_STREQ(q.fieldByName("S").asString().c_str(), "50");
    q.close();
    // Catalog reads still work; T has a primary key, so its index list is not empty.
    EXPECT_FALSE(this->reader.connection().columns("T").empty());
    EXPECT_FALSE(this->reader.connection().indexes("T").empty());
    this->reader.startTransaction();
    // A transaction started on the read-only database does not make writes possible.
    EXPECT_THROW(this->run("delete from T"), EngineError);
    this->reader.rollback();
    this->reader.close();
    EXPECT_EQ(this->state(), this->before);
}

// A report's rows may come from the server in pieces: another statement in
// between, a statement that fails after its first rows, or one closed before
// its end leave every row and the connection as they should be.
TYPED_TEST(ReadOnly, RowsReadInPiecesStayWholeAroundOtherStatements) {
    // 5000 rows, from generate_series on PostgreSQL and from a recursive query on SQLite.
    const std::string rows = this->postgres
                                 ? "select i from generate_series(1, 5000) i order by i"
                                 : "with recursive r(i) as (select 1 union all select i + 1 from r "
                                   "where i < 5000) select i from r";
    auto statement = this->reader.connection().prepare(rows);
    statement->execute({});
    int64_t count = 0, sum = 0;
    // Reads only the first 10 rows and leaves the statement open.
    for (; count < 10 && statement->next(); ++count)
        sum += statement->value(0, ftLargeint).integer();
    // A second statement reads one row and is closed before its end, while the first is still
    // open.
    auto closedEarly = this->reader.connection().prepare(rows);
    closedEarly->execute({});
    ASSERT_TRUE(closedEarly->next());
    closedEarly->close();
    Query between;
    between.setDatabaseName("readdb");
    between.setSQL("select count(*) as N from T");
    between.open();
    EXPECT_STREQ(between.fieldByName("N").asString().c_str(), "3");
    // The remaining 4990 rows come after the other statements; a count of 5000 and a sum of 5000 *
    // 5001 / 2 = 12502500 show that no row was lost or read twice.
    for (; statement->next(); ++count)
        sum += statement->value(0, ftLargeint).integer();
    EXPECT_EQ(count, 5000);
    EXPECT_EQ(sum, 5000 * 5001 / 2);

    // abs() of the smallest integer fails, at the third row.
    auto failing = this->reader.connection().prepare(
        this->postgres ? "select abs(-9223372036854775805 - i) from generate_series(1, 5) i"
                       : "with recursive r(i) as (select 1 union all select i + 1 from r where i < 5) "
                         "select abs(-9223372036854775805 - i) from r");
    // i = 1 and 2 give -9223372036854775806 and -807, whose absolute values fit. i = 3 gives
    // -9223372036854775808, the smallest 64-bit integer, whose absolute value does not fit.
    failing->execute({});
    EXPECT_TRUE(failing->next());
    EXPECT_TRUE(failing->next());
    EXPECT_THROW(failing->next(), EngineError);
    between.close();
    // Reopening after the failure shows the connection can still be used, and no transaction was
    // left open by it.
    between.open();
    EXPECT_STREQ(between.fieldByName("N").asString().c_str(), "3");
    EXPECT_FALSE(this->reader.inTransaction());
}
