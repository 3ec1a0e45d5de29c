// Data scripts on each engine.

#include "testsupport/db/engines.h"

#include "core/charset.h"
#include "core/datetime.h"
#include "core/files.h"
#include "dbtools/schema/datascript.h"
#include "dbtools/schema/schema.h"
#include "platform/db/errors.h"
#include "testsupport/clock.h"

#include <sys/stat.h>

#include <cmath>

using namespace vesk;
using namespace vesk::vcl;

// The till's tables on TESTDB, made from the shipped schema file.
template <typename Engine> class DataScript : public EngineTest<Engine> {
protected:
    // The same fixture as a typed test, run once for each engine. TEMP is set through an
    // EnvironmentSetting in an optional, so the setting ends whenever the optional is reset.
    void SetUp() override {
        EngineTest<Engine>::SetUp();
        if (this->HasFatalFailure()) return;
        temp = this->aliases.path("tmp");
        ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
        // The setting stays in force until tempSetting is reset in TearDown.
        tempSetting.emplace("TEMP", temp);
        DatabaseSchema schema;
        readShipped(schema);
        schema.createDatabase(connector, getDriverKind(this->database->driverName()));
        // The relative times of the demonstration count back from a fixed local noon.
        test::setClock(test::localInstant(2026, 5, 15, 12));
    }
    void TearDown() override {
        Clock::reset();
        // TEMP is given up before the engine's own teardown, the reverse of the order SetUp used.
        tempSetting.reset();
        EngineTest<Engine>::TearDown();
    }

    static void readShipped(DatabaseSchema& schema) {
        schema.readSchemaFile(fromSystemName(VESK_SHIPPED_SCHEMA));
    }
    STRING check() {
        DatabaseSchema expected, actual;
        readShipped(expected);
        return checkDatabase(actual, expected, connector);
    }

    // Writes a script into the temporary folder and runs it.
    void run(const std::string& text) {
        std::string path = temp + "/script.sql";
        std::ofstream(path, std::ios::binary) << text;
        runDataScript(connector, path.c_str());
    }

    DBconnector connector{"TESTDB", "", ""};
    std::string temp;
    std::optional<test::EnvironmentSetting> tempSetting;
};
// Instantiates every DataScript test for each engine in engines::All, with engines::Names giving
// each instance its name.
TYPED_TEST_SUITE(DataScript, engines::All, engines::Names);

TYPED_TEST(DataScript, TheDemonstrationLoadsWithItsTimesAndTexts) {
    const double before = Clock::nowDays();
    runDataScript(this->connector, fromSystemName(VESK_DEMO_SCRIPT));
    EXPECT_STREQ(this->check().c_str(), "No errors");
    EXPECT_EQ(scalar("testdb", "SELECT count(*) FROM VERKAUF_ARTIKEL"), "7");
    EXPECT_EQ(scalar("testdb", "SELECT BEZEICHNUNG FROM ARTIKEL WHERE ID = 2"), "Weißbier 0,5 l"_ansi);
    EXPECT_EQ(scalar("testdb", "SELECT count(*) FROM ARTIKEL WHERE BEZEICHNUNG = 'Weißbier 0,5 l'"_ansi),
              "1");

    db::Query sale;
    sale.setDatabaseName("testdb");
    sale.setSQL("SELECT DATUM FROM VERKAUF WHERE ID = 4");
    sale.open();
    // The tolerance of 1e-6 days is under a tenth of a second around 5 hours before the pinned
    // noon.
    EXPECT_LT(std::fabs(sale.field(0).asDateTime() - (before - 5.0 / 24)), 1e-6);
}

TYPED_TEST(DataScript, AFailingStatementUndoesTheWholeScript) {
    try {
        this->run("INSERT INTO ARTIKEL (ID, BEZEICHNUNG) VALUES (1, 'a;b -- kein Kommentar');\n"
                  "-- the second statement names a column that does not exist\n"
                  "INSERT INTO ARTIKEL (ID, NIRGENDS) VALUES (2, 1);\n");
        FAIL() << "the script ran";
    } catch (const db::EngineError& e) {
        EXPECT_NE(std::string(e.what()).find("in statement 2 of"), std::string::npos) << e.what();
    }
    EXPECT_EQ(scalar("testdb", "SELECT count(*) FROM ARTIKEL"), "0");
}

TYPED_TEST(DataScript, OnlyRelativeTimesAreParameters) {
    EXPECT_THROW(this->run("INSERT INTO ARTIKEL (ID, BEZEICHNUNG) VALUES (1, :NAME);"), db::DatabaseError);
    EXPECT_EQ(scalar("testdb", "SELECT count(*) FROM ARTIKEL"), "0");
}

TYPED_TEST(DataScript, SemicolonsInQuotesAndCommentsSplitNothing) {
    this->run("/* one; two */ INSERT INTO ARTIKEL (ID, BEZEICHNUNG) VALUES (1, 'a;b');\n"
              "INSERT INTO ARTIKEL (ID, BEZEICHNUNG) /* ; :NAME ? */ VALUES (2, 'it''s; -- no comment');\n"
              "-- a comment; alone\n"
              "/* and one; more */\n");
    EXPECT_EQ(scalar("testdb", "SELECT BEZEICHNUNG FROM ARTIKEL WHERE ID = 1"), "a;b");
    EXPECT_EQ(scalar("testdb", "SELECT BEZEICHNUNG FROM ARTIKEL WHERE ID = 2"), "it's; -- no comment");
}

using vesk::operator""_ansi;

// Each case lists what splitDataScript returns. Empty and comment-only parts vanish, and a last
// statement needs no semicolon. A line comment is cut up to its newline, which stays, and a block
// comment becomes one space. Single, double and dollar quotes such as $$…$$ or $t$…$t$ protect
// semicolons and comment marks. ß comes back in the encoding that _ansi produces.
TEST(SplitDataScript, CutsAtSemicolonsOutsideQuotesAndDropsComments) {
    struct Case {
        const char* script;
        std::vector<std::string> statements;
    } cases[] = {
        {"", {}},
        {" ;\n; -- nothing\n", {}},
        {"SELECT 1;SELECT 2", {"SELECT 1", "SELECT 2"}},
        {"INSERT INTO T VALUES ('a;b', 'c--d');", {"INSERT INTO T VALUES ('a;b', 'c--d')"}},
        {"-- head; still comment\nSELECT 1 -- tail;\n, 2;", {"SELECT 1 \n, 2"}},
        {"SELECT \"x;y\" FROM T", {"SELECT \"x;y\" FROM T"}},
        {"SELECT 'Weiß';", {"SELECT 'Weiß'"_ansi}},
        {"/* a; b */ SELECT 1/* c; */FROM T; /* only; a comment */", {"SELECT 1 FROM T"}},
        {"SELECT 'it''s; -- x', 2;", {"SELECT 'it''s; -- x', 2"}},
        {"SELECT $$a; 'b$$; SELECT $t$ ; $$ ; $t$", {"SELECT $$a; 'b$$", "SELECT $t$ ; $$ ; $t$"}},
    };
    for (const Case& c : cases) {
        ArrayOfStrings got = splitDataScript(c.script);
        std::vector<std::string> texts;
        // Copies into std::string so the vectors compare directly and a failure prints readable
        // text.
        for (unsigned i = 0; i < got.size(); ++i)
            texts.emplace_back(got[i].c_str());
        // Streaming the script names the case that failed.
        EXPECT_EQ(texts, c.statements) << c.script;
    }
}
