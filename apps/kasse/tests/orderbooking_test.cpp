// Orders are booked exactly once, whatever stops the till during the booking.
#include "apps/kasse/tests/orderkill.h"
#include "apps/kasse/tests/tillwindow.h"

#include <filesystem>

using namespace vesk;

// Started only by runChild, which filters to this test and puts the kill step in the environment;
// otherwise the test skips.
TEST(OrderBookingChild, BooksTheWaitingOrders) {
    if (!std::getenv(orderkill::killAtVariable)) GTEST_SKIP() << "runs only as the child of a booking test";
    orderkill::bookInChild();
}

class OrderBooking : public TillWindowTest {
public:
    void SetUp() override {
        TillWindowTest::SetUp();
        for (const char* statement : orderkill::tillData)
            sql(statement);
    }
    void TearDown() override {
        windows.reset();
        TillWindowTest::TearDown();
    }

    // Sorted because directory_iterator gives no order, and the test compares exact names,
    // including set-aside files that start with order.
    std::vector<std::string> waiting() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(temp()))
            if (entry.path().filename().string().rfind("order", 0) == 0)
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::unique_ptr<TillWindows> windows;
};

TEST_F(OrderBooking, AKillAtAnyStepBooksEachOrderOnce) {
    orderkill::killAtEveryStep("RIVOD", temp(), programPath("kasse"));
    EXPECT_EQ(waiting(), std::vector<std::string>{});
}

// An engine error in the middle of an order leaves nothing of it booked and
// every order waiting; it is told once, and once the engine works, all are booked.
TEST_F(OrderBooking, AFailedBookingLeavesNothingAndTheOrdersWaiting) {
    // Aborts the insert of the first order's third line, the only line with article 3.
    sql("create trigger failing before insert on VERKAUF_ARTIKEL when new.ARTIKEL = 3 "
        "begin select raise(abort, 'forced failure'); end");
    windows = std::make_unique<TillWindows>(programFile());
    ASSERT_TRUE(windows->started());
    ensureInternalAccounts();
    VerkaufForm->FormActivate();
    orderkill::putOrders(temp());
    // The timer ticks three times, yet a single message is expected, so the failure is told once
    // and not on every retry.
    for (int tick = 0; tick < 3; ++tick)
        VerkaufForm->TimerClientOrderTimer();
    EXPECT_EQ(orderkill::bookings("RIVOD"), "0 0");
    EXPECT_EQ(waiting(), (std::vector<std::string>{"order0001.csv", "order0002.csv"}));
    ASSERT_EQ(messages.messages().size(), 1u);
    // A non-modal notice leaves the event loop running.
    EXPECT_FALSE(messages.messages()[0].modal);
    EXPECT_NE(std::string(messages.messages()[0].text.c_str()).find("tillbase"), std::string::npos);
    // The sales table shows nothing of the order that failed partway.
    EXPECT_EQ(VerkaufForm->TableVerkauf.rowCount(), 0);
    sql("drop trigger failing");
    // One import after the trigger is gone books both waiting orders: 2 sales, none open, and
    // pieces 1:5 2:7 3:3.
    VerkaufForm->importClientOrders();
    EXPECT_EQ(orderkill::bookings("RIVOD"), std::string("2 0 ") + orderkill::bookedPieces);
    EXPECT_EQ(waiting(), std::vector<std::string>{});
}
