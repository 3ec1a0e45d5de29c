// Orders are booked exactly once on PostgreSQL, whatever stops the till during the booking.
#include "platform/db/tests/pg_backend.h"

#include "apps/kasse/tests/orderkill.h"
#include "apps/kasse/tests/tillschema.h"

#include <filesystem>

// runChild starts this program again, filtered to this test, with the kill step in the
// environment. In an ordinary run the variable is unset and the test skips.
TEST(OrderBookingChild, BooksTheWaitingOrders) {
    if (!std::getenv(orderkill::killAtVariable)) GTEST_SKIP() << "runs only as the child of a booking test";
    orderkill::bookInChild();
}

class OrderBookingOnPostgres : public Backend {
protected:
    void SetUp() override {
        testApplication();
        Backend::SetUp();
        // Without a working backend the alias, tables and data below have nowhere to go, so setup
        // ends here.
        if (HasFatalFailure()) return;
        aliases.writeConfig(aliasSection("RIVOD"));
        createTillTables("RIVOD", aliases.path("setup"));
        std::filesystem::create_directory(aliases.path("program"));
        std::filesystem::create_directory(temp());
        // Set before any till or child starts, because runChild spawns children with this
        // process's environ.
        setenv("TEMP", temp().c_str(), 1);
        for (const char* statement : orderkill::tillData)
            run(statement);
    }
    void TearDown() override {
        windows.reset();
        unsetenv("TEMP");
        Backend::TearDown();
    }

    std::string temp() const { return aliases.path("temp"); }
    void run(const char* statement) {
        vesk::db::Database database;
        database.setDatabaseName("setupdb");
        database.setAliasName("RIVOD");
        database.open();
        exec("setupdb", statement);
    }
    // rfind at position 0 is a prefix test, so set-aside files whose names start with order count
    // as waiting too.
    size_t waiting() const {
        size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(temp()))
            count += entry.path().filename().string().rfind("order", 0) == 0;
        return count;
    }

    vesk::ui::MessageRecorder messages;
    std::unique_ptr<TillWindows> windows;
};

TEST_F(OrderBookingOnPostgres, AKillAtAnyStepBooksEachOrderOnce) {
    // Kills a child after each of the 9 booking steps: 3 lines plus commit and removal for the
    // first order, and 2 plus 2 for the second.
    orderkill::killAtEveryStep("RIVOD", temp(), aliases.path("program/kasse"));
    EXPECT_EQ(waiting(), 0u);
}

TEST_F(OrderBookingOnPostgres, AFailedBookingLeavesNothingAndTheOrdersWaiting) {
    // Only the first order has article 3, so its third line fails.
    run("create function failing() returns trigger language plpgsql as "
        "$$ begin if new.ARTIKEL = 3 then raise exception 'forced failure'; end if; return new; end $$");
    run("create trigger failing before insert or update on VERKAUF_ARTIKEL for each row execute function failing()");
    windows = std::make_unique<TillWindows>(aliases.path("program/kasse").c_str());
    ASSERT_TRUE(windows->started());
    ensureInternalAccounts();
    VerkaufForm->FormActivate();
    // Both orders in one import, however busy the machine: a slice ends after 100 ms.
    VerkaufForm->importSlice = std::chrono::seconds(30);
    orderkill::putOrders(temp());
    for (int tick = 0; tick < 3; ++tick)
        VerkaufForm->TimerClientOrderTimer();
    // The failure leaves no sale at all, not even one for the second order, and both files wait.
    EXPECT_EQ(orderkill::bookings("RIVOD"), "0 0");
    EXPECT_EQ(waiting(), 2u);
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_NE(std::string(messages.messages()[0].text.c_str()).find("tillbase"), std::string::npos);
    run("drop trigger failing on VERKAUF_ARTIKEL");
    VerkaufForm->importClientOrders();
    EXPECT_EQ(orderkill::bookings("RIVOD"), std::string("2 0 ") + orderkill::bookedPieces);
    EXPECT_EQ(waiting(), 0u);
}
