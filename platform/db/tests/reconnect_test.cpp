// A connection that the server ends (as a restart does) is restored by the
// next statement: reads and posts go on, a transaction that was open is
// reported as rolled back, and a change cut off by the loss is not run twice.
#include "platform/db/driver.h"
#include "platform/db/errors.h"
#include "platform/db/table.h"

#include "testsupport/db/engines.h"

#include <libpq-fe.h>

#include <optional>

using namespace vesk;
using namespace vesk::db;

namespace {

// Fills T with rows 1 to 3, installs a restored notice that counts its calls, and opens a Table on
// T at its second record. TearDown closes the table and puts back the notice that was there
// before.
template <typename Engine> class Reconnect : public EngineTest<Engine> {
protected:
    void SetUp() override {
        EngineTest<Engine>::SetUp();
        if (this->HasFatalFailure()) return;
        exec("testdb", "create table T (ID integer primary key, NAME varchar(20))");
        exec("testdb", "insert into T values (1, 'eins'), (2, 'zwei'), (3, 'drei')");
        // setRestoredNotice returns the handler it replaced, which TearDown restores. The handler
        // also checks that the restored database is the fixture's own.
        previous = Database::setRestoredNotice([this](Database& d) {
            ++notices;
            EXPECT_EQ(&d, this->database.get());
        });
        table.setDatabaseName("testdb");
        table.setTableName("T");
        table.open();
        // Leaves the table on the second record, which the tests expect to be "zwei".
        table.next();
    }
    void TearDown() override {
        table.close();
        Database::setRestoredNotice(previous);
        EngineTest<Engine>::TearDown();
    }

    // Ends the session of the test database on the server, as a restart would.
    void endSession() {
        // The backend pid comes from the test database's own connection, so that is the session
        // ended.
        const std::string pid = scalar("testdb", "select pg_backend_pid()");
        const auto& c = this->engine.cluster;
        std::string conninfo = "host=" + c.at("VESK_PG_HOST") + " port=" + c.at("VESK_PG_PORT") +
                               " user=" + c.at("VESK_PG_USER") + " dbname=" + c.at("VESK_PG_DB");
        // A separate libpq connection as the cluster user ends the session from outside it.
        PGconn* admin = PQconnectdb(conninfo.c_str());
        ASSERT_EQ(PQstatus(admin), CONNECTION_OK) << PQerrorMessage(admin);
        // With a timeout of 10000 ms, pg_terminate_backend waits for the backend to exit before it
        // answers; "t" is libpq's text for true.
        PGresult* res = PQexec(admin, ("select pg_terminate_backend(" + pid + ", 10000)").c_str());
        EXPECT_STREQ(PQgetvalue(res, 0, 0), "t") << PQresultErrorMessage(res);
        PQclear(res);
        PQfinish(admin);
    }

    // The loss a statement reports; none when it ran.
    template <typename F> static std::optional<ConnectionLost::Loss> lossOf(F statement) {
        try {
            statement();
        } catch (const ConnectionLost& e) {
            return e.loss();
        }
        return std::nullopt;
    }

    Table table;
    int notices = 0;
    Database::RestoredNotice previous;
};

} // namespace

TYPED_TEST_SUITE(Reconnect, engines::PostgresOnly, engines::Names);

TYPED_TEST(Reconnect, DataSetsGoOnAtTheirRecords) {
    this->endSession();
    // The refresh is the first statement after the loss, so it reconnects; the table stays on its
    // record, and the later next does not notify again.
    this->table.refresh();
    EXPECT_EQ(this->table.fieldByName("NAME").asString(), "zwei");
    EXPECT_EQ(this->notices, 1);
    this->table.next();
    EXPECT_EQ(this->table.fieldByName("NAME").asString(), "drei");
    EXPECT_EQ(this->table.recNo(), 3);
    EXPECT_EQ(this->notices, 1);
}

TYPED_TEST(Reconnect, ARecordEditedDuringTheLossIsPosted) {
    this->table.edit();
    this->table.fieldByName("NAME").setAsString("neu");
    this->endSession();
    // The edit made before the loss is posted over the restored connection.
    this->table.post();
    EXPECT_EQ(this->notices, 1);
    EXPECT_EQ(scalar("testdb", "select NAME from T where ID = 2"), "neu");
}

TYPED_TEST(Reconnect, TheOpenLockIsTakenAgain) {
    this->endSession();
    this->table.refresh();
    Database other;
    other.setDatabaseName("other");
    other.setAliasName("TESTDB");
    other.setExclusive(true);
    // The exclusive open fails, so the restored session took the lock again.
    EXPECT_THROW(other.open(), LockError);
}

TYPED_TEST(Reconnect, AnOpenTransactionIsReportedRolledBack) {
    struct Case {
        const char* name;
        bool commit;
    };
    // The transaction is ended after the loss once by rollback and once by commit.
    for (const Case& c : {Case{"ended by rollback", false}, Case{"ended by commit", true}}) {
        SCOPED_TRACE(c.name);
        this->database->startTransaction();
        this->table.insert();
        this->table.fieldByName("ID").setAsInteger(4);
        this->table.fieldByName("NAME").setAsString("vier");
        this->table.post();
        this->endSession();
        // Inside a transaction the first statement after the loss reports it as rolled back, and
        // the database stays in the transaction until the code ends it.
        EXPECT_EQ(this->lossOf([&] { exec("testdb", "insert into T values (5, 'fuenf')"); }),
                  ConnectionLost::transactionRolledBack);
        EXPECT_TRUE(this->database->inTransaction());
        if (c.commit)
            EXPECT_EQ(this->lossOf([&] { this->database->commit(); }), ConnectionLost::transactionRolledBack);
        else
            this->database->rollback();
        EXPECT_FALSE(this->database->inTransaction());
        // Three rows means the insert of ID 4 went with the lost session; no restored notice is
        // counted in this case.
        EXPECT_EQ(scalar("testdb", "select count(*) from T"), "3");
        EXPECT_EQ(this->notices, 0);
    }
}

TYPED_TEST(Reconnect, ARollbackAfterTheLossHasNothingToDo) {
    this->database->startTransaction();
    exec("testdb", "insert into T values (4, 'vier')");
    this->endSession();
    // A rollback after the loss succeeds without an error.
    this->database->rollback();
    EXPECT_FALSE(this->database->inTransaction());
    EXPECT_EQ(scalar("testdb", "select count(*) from T"), "3");
}

TYPED_TEST(Reconnect, AChangeCutOffIsNotRunAgainButAReadIs) {
    EXPECT_EQ(this->lossOf([] {
        // The update ends its own session in its where clause; the loss is reported as
        // changeNotSaved, and no row reads 'weg', so it was not run again.
        exec("testdb", "update T set NAME = 'weg' where pg_terminate_backend(pg_backend_pid())");
    }),
              ConnectionLost::changeNotSaved);
    EXPECT_EQ(scalar("testdb", "select count(*) from T where NAME = 'weg'"), "0");
    exec("testdb", "set vesk.cut = 'on'");
    // vesk.cut is set only in the session that the select ends. On the new session current_setting
    // with missing_ok true finds nothing, so the case gives true and the read succeeds.
    EXPECT_EQ(scalar("testdb", "select case when current_setting('vesk.cut', true) = 'on' "
                               "then pg_terminate_backend(pg_backend_pid()) else true end"),
              "True");
    EXPECT_EQ(this->notices, 1);
}

// A kept insert is parsed once on the server; the new session does not know it
// and gets it parsed again. A run with other parameter types than the parsed
// ones (a date where text was) goes without it.
TYPED_TEST(Reconnect, AKeptInsertRunsOnInTheNewSession) {
    exec("testdb", "alter table T add column AM timestamp");
    // Kept on the connection and parsed once on the server.
    Statement& insert = this->database->connection().cached("insert into T (ID, NAME, AM) values (?, ?, ?)");
    auto run = [&](int id, const Value& name, const Value& am) {
        insert.execute({Value(id), name, am});
        insert.close();
    };
    run(4, Value("vier"), Value());
    run(5, Value(), Value());
    // The date in the third parameter, where the earlier runs had null, reads back as "2023-03-15
    // 12:00" in the expected string.
    run(6, Value("sechs"), Value(DayCount{45000.5}));
    this->endSession();
    // The first run after the loss goes to a session that does not know the kept statement.
    run(7, Value("sieben"), Value());
    run(8, Value("acht"), Value());
    EXPECT_EQ(
        scalar("testdb",
               "select string_agg(ID || ':' || coalesce(NAME, '-') || ':' || "
               "coalesce(to_char(AM, 'YYYY-MM-DD HH24:MI'), '-'), ',' order by ID) from T where ID > 3"),
        "4:vier:-,5:-:-,6:sechs:2023-03-15 12:00,7:sieben:-,8:acht:-");
}
