/*
 * Loads a started till with HTTP orders from the OrderLoad clients while runUntil turns its event
 * loop, then checks the database against what the clients logged. Each client logs only orders
 * that the till acknowledged with a stored file path, so the sums over the logs are what must be
 * booked. Any failed post or list fetch fails the test.
 */
#include "apps/kasse/tests/orderload.h"

#include "apps/kasse/Mitarbeiterfrm.h"
#include "core/numbers.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <set>

using namespace vesk;
using namespace std::chrono_literals;

// Twenty clients place the orders and fetch the list meanwhile while the till
// runs its event loop, booking from its timer. Afterwards every order is one
// completed party sale with exactly what was sent. (bench/run.sh order_load
// measures the rates and how long the screen stalls meanwhile.)
TEST_F(OrderLoad, EveryOrderIsBookedOnceWhileTheTillRuns) {
    const int orderCount = ordersWanted(1000);
    std::ifstream in(topSellerFile(), std::ios::binary);
    const std::string list{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(list.empty());

    startClients(orderCount, list);
    // Done once every client thread has finished and no order*.csv file waits, within ten minutes.
    const bool booked = runUntil([&] { return running == 0 && !anOrderWaits(); }, 10min);
    joinClients();
    // Asserted only after the join, so no client thread still writes to logs when the test
    // returns.
    ASSERT_TRUE(booked) << till::waitingOrderFiles(vesk::tempDirectory()).size()
                        << " orders not booked within the bound";

    std::map<int, long> pieces;
    long lines = 0, cents = 0;
    std::set<std::string> stored;
    for (const ClientLog& log : logs) {
        EXPECT_EQ(log.failedPosts, 0) << log.firstFailure;
        EXPECT_EQ(log.failedGets, 0) << log.firstFailure;
        for (const auto& [id, n] : log.pieces)
            pieces[id] += n;
        lines += log.lines;
        cents += log.cents;
        stored.insert(log.stored.begin(), log.stored.end());
    }
    // Each acknowledged post returned a file path, so orderCount distinct paths mean every post
    // succeeded under a name of its own.
    EXPECT_EQ(stored.size(), static_cast<size_t>(orderCount)) << "each order its own file";

    const std::string kasse = std::to_string(windows->forms().accounts->kasseId);
    EXPECT_EQ(value("select count(*) from VERKAUF"), std::to_string(orderCount));
    EXPECT_EQ(
        value(("select count(*) from VERKAUF where FERTIG = 1 and PARTYMODE = 1 and MITARBEITER = " + kasse)
                  .c_str()),
        std::to_string(orderCount));
    EXPECT_EQ(value("select count(*) from VERKAUF_ARTIKEL"), std::to_string(lines));
    for (const OrderedArticle& a : orderedArticles)
        EXPECT_EQ(value(("select coalesce(sum(MENGE), 0) from VERKAUF_ARTIKEL where ARTIKEL = " +
                         std::to_string(a.id))
                            .c_str()),
                  std::to_string(pieces[a.id]))
            << a.code;
    const std::string total = value("select sum(GESAMTPREIS) from VERKAUF");
    // The summed GESAMTPREIS comes back as text, and 14.5 becomes 1450 cents. It is compared with
    // the clients' sum of party prices, or of normal prices where an article has none.
    EXPECT_EQ(std::llround(vesk::textToNumber<double>(total.c_str()) * 100), cents);
    EXPECT_EQ(orderFilesLeft(), std::vector<std::string>{});
    EXPECT_TRUE(messages.messages().empty());
}
