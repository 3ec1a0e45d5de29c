// A folder without a database: every open fails with the folder in its
// message and leaves the folder as it was; only creating makes the database.
#include "platform/db/errors.h"
#include "platform/db/session.h"
#include "platform/db/tilllock.h"

#include "testsupport/db/backend.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace vesk;

namespace {

class MissingDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(data());
        // TYPE STANDARD with PATH pointing at a folder that is still empty, so every open finds no
        // database there.
        aliases.writeConfig("[TESTDB]\nTYPE=STANDARD\nPATH=" + data() + "\n");
    }

    std::string data() const { return aliases.path("data"); }

    // The names of all entries in the data folder; an empty list shows that a failed open left no
    // file of any kind behind.
    std::vector<std::string> dataEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(data()))
            names.push_back(entry.path().filename().string());
        return names;
    }

    AliasFolder aliases;
};

} // namespace

TEST_F(MissingDatabaseTest, EveryOpenFailsAndMakesNothing) {
    // Each entry names one way of opening, so a failure message says which one went wrong.
    const struct {
        const char* name;
        std::function<void()> open;
    } opens[] = {
        {"shared",
         [] {
             db::Database database;
             database.setAliasName("TESTDB");
             database.open();
         }},
        {"exclusive",
         [] {
             db::Database database;
             database.setAliasName("TESTDB");
             database.setExclusive(true);
             database.open();
         }},
        {"by alias name", [] { db::Session::defaultSession().openDatabase("TESTDB"); }},
        {"till claim", [] { db::TillLock claim("TESTDB"); }},
    };
    for (const auto& o : opens) {
        try {
            o.open();
            // An open that returns without throwing fails the test; any exception other than
            // MissingDatabase escapes and fails it too.
            ADD_FAILURE() << o.name << " opened";
        } catch (const db::MissingDatabase& e) {
            EXPECT_NE(std::string(e.what()).find(data()), std::string::npos) << o.name << ": " << e.what();
        }
        // The folder is checked after every attempt, so a file made by one way of opening is not
        // blamed on the next.
        EXPECT_EQ(dataEntries(), std::vector<std::string>{}) << o.name;
    }
    // The failed till claim leaves no lock held behind it.
    EXPECT_FALSE(db::tillLockHeld("TESTDB"));
    EXPECT_EQ(dataEntries(), std::vector<std::string>{});
}

TEST_F(MissingDatabaseTest, OnlyCreatingMakesTheDatabase) {
    {
        db::Database database;
        database.setDatabaseName("made");
        database.setAliasName("TESTDB");
        // create() is the only call here that makes the database; exec and the scalar check reach
        // it through the database name.
        database.create();
        exec("made", "create table T (ID integer)");
        exec("made", "insert into T values (7)");
    }
    EXPECT_TRUE(std::filesystem::exists(data() + "/database.sqlite"));
    db::Database database;
    database.setDatabaseName("again");
    database.setAliasName("TESTDB");
    database.open();
    // A second Database on the same alias finds the table and row written through the first one.
    EXPECT_EQ(scalar("again", "select ID from T"), "7");
}
