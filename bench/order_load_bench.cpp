// The till booking the orders of twenty clients (10,000 unless VESK_ORDER_LOAD
// says otherwise) while its event loop runs: the rates at which orders are
// accepted and booked, the longest gap between ticks of a 10 ms heartbeat on
// the GUI thread within each thousand orders booked, and the booking rate of
// each thousand, to see whether booking slows down as the sales grow.

#include "apps/kasse/tests/orderload.h"

#include <QTimer>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

namespace {

double seconds(Steady::duration span) {
    return std::chrono::duration<double>(span).count();
}

} // namespace

TEST_F(OrderLoad, Figures) {
    const int orderCount = ordersWanted(10000);
    std::ifstream in(topSellerFile(), std::ios::binary);
    const std::string list{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(list.empty());

    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    Steady::time_point lastTick = Steady::now();
    int bookedSoFar = 0;
    std::map<int, Steady::duration> gapPerThousand;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const Steady::time_point now = Steady::now();
        Steady::duration& gap = gapPerThousand[std::min(bookedSoFar, orderCount - 1) / 1000];
        gap = std::max(gap, now - lastTick);
        lastTick = now;
    });
    heartbeat.start(10);

    const Steady::time_point started = Steady::now();
    startClients(orderCount, list);
    std::optional<size_t> backlog;
    std::vector<Steady::time_point> thousandBooked{started};
    const bool booked = runUntil(
        [&] {
            bookedSoFar = std::stoi(value("select count(*) from VERKAUF"));
            while (static_cast<int>(thousandBooked.size()) <= bookedSoFar / 1000)
                thousandBooked.push_back(Steady::now());
            if (running > 0) return false;
            if (!backlog) backlog = till::waitingOrderFiles(vesk::tempDirectory()).size();
            return !anOrderWaits();
        },
        30min);
    const Steady::time_point ended = Steady::now();
    heartbeat.stop();
    // The loop may end before the tick that a long stall held back.
    Steady::duration& last = gapPerThousand[std::min(bookedSoFar, orderCount - 1) / 1000];
    last = std::max(last, ended - lastTick);
    joinClients();
    ASSERT_TRUE(booked) << till::waitingOrderFiles(vesk::tempDirectory()).size()
                        << " orders not booked within the bound";

    int gets = 0, failed = 0;
    Steady::time_point postsEnded = started;
    for (const ClientLog& log : logs) {
        gets += log.gets;
        failed += log.failedPosts + log.failedGets;
        postsEnded = std::max(postsEnded, log.finished);
    }
    const double posting = seconds(postsEnded - started), booking = seconds(ended - started);
    std::printf("orders accepted: %d in %.1f s, %.0f orders/s; %d requests failed\n", orderCount, posting,
                orderCount / posting, failed);
    std::printf("orders booked:   %d in %.1f s, %.0f orders/s; %zu still waiting when the last was posted\n",
                orderCount, booking, orderCount / booking, backlog.value_or(0));
    std::printf("top-seller GETs: %d in %.1f s, %.0f GETs/s\n", gets, posting, gets / posting);
    std::printf("largest gap between 10 ms heartbeat ticks per thousand orders booked:");
    for (const auto& [thousand, gap] : gapPerThousand)
        std::printf(" %.0f", seconds(gap) * 1000);
    std::printf(" ms\n");
    std::printf("booking rate per thousand orders booked:");
    for (size_t thousand = 1; thousand < thousandBooked.size(); ++thousand)
        std::printf(" %.0f", 1000 / seconds(thousandBooked[thousand] - thousandBooked[thousand - 1]));
    std::printf(" orders/s\n");
}
