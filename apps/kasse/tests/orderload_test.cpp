#include "apps/kasse/tests/ordertill.h"

#include "apps/kasse/Mitarbeiterfrm.h"
#include "core/numbers.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <vector>

using namespace vesk;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

namespace {

struct Article {
    int id;
    const char* code;
    int priceCents;
    int partyCents; // 0: none of its own, a party sale takes the normal price
    int chargedCents() const { return partyCents ? partyCents : priceCents; }
};

const Article articles[] = {{1, "4001", 250, 200}, {2, "4002", 150, 150},   {3, "4003", 390, 325},
                            {4, "4004", 110, 90},  {5, "4005", 1400, 1250}, {6, "4006", 100, 75},
                            {7, "4007", 450, 410}, {8, "4008", 180, 0}};

constexpr int clientCount = 20;
// A thousand orders by default; VESK_ORDER_LOAD sets the number for a long run (10000 in a Release build).
const int orderCount = [] {
    const char* wanted = std::getenv("VESK_ORDER_LOAD");
    return wanted && std::atoi(wanted) > 0 ? std::atoi(wanted) : 1000;
}();
constexpr int postsPerGet = 10;

// What one client sent and what it was told.
struct ClientLog {
    std::map<int, long> pieces; // by article id
    long lines = 0;
    long cents = 0;
    std::vector<std::string> stored;
    int failedPosts = 0;
    int gets = 0;
    int failedGets = 0;
    std::string firstFailure;
    Steady::time_point finished;

    void failed(const char* method, const Reply& reply) {
        if (firstFailure.empty())
            firstFailure =
                std::string(method) + " " + std::to_string(reply.status) + ": " + reply.body.substr(0, 80);
    }
};

double seconds(Steady::duration span) {
    return std::chrono::duration<double>(span).count();
}

} // namespace

class OrderLoad : public OrderTill {
public:
    void SetUp() override {
        OrderTill::SetUp();
        for (const Article& a : articles) {
            const std::string id = std::to_string(a.id);
            sql(("insert into ARTIKEL (ID, BEZEICHNUNG, GRUPPEN, VERKAUFSPREIS, PARTYPREIS) values (" + id +
                 ", 'Artikel " + id + "', 'Bier', " + money(a.priceCents) + ", " +
                 (a.partyCents ? money(a.partyCents) : "NULL") + ")")
                    .c_str());
            sql(("insert into ARTIKEL_CODE (ID, CODE, ARTIKEL) values (" + id + ", '" + a.code + "', " + id +
                 ")")
                    .c_str());
        }
        startTill();
    }

    // Whether an order file waits; cheaper than listing them all, so the check
    // takes little from the event loop that books them.
    bool anOrderWaits() const {
        for (const auto& entry : std::filesystem::directory_iterator(temp())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("order", 0) == 0 && name.size() > 4 &&
                name.compare(name.size() - 4, 4, ".csv") == 0)
                return true;
        }
        return false;
    }

    static std::string money(int cents) {
        char text[16];
        std::snprintf(text, sizeof text, "%d.%02d", cents / 100, cents % 100);
        return text;
    }

    // Posts this client's share of the orders, each of one to three different
    // articles, and fetches the top-seller list after every few of them.
    void runClient(int client, const std::string& list, ClientLog& log) {
        std::mt19937 random(static_cast<unsigned>(client) + 1);
        std::uniform_int_distribution<int> lineCount(1, 3), quantity(1, 9);
        for (int order = client; order < orderCount; order += clientCount) {
            std::vector<const Article*> chosen;
            for (const Article& a : articles)
                chosen.push_back(&a);
            std::shuffle(chosen.begin(), chosen.end(), random);
            chosen.resize(static_cast<size_t>(lineCount(random)));
            std::string body;
            std::vector<std::pair<const Article*, int>> sent;
            for (const Article* a : chosen) {
                sent.emplace_back(a, quantity(random));
                body += std::string(a->code) + "," + std::to_string(sent.back().second) + "\n";
            }
            const Reply reply = call(port, "POST", accessPath(), body);
            if (reply.status == 200 && reply.body.size() > 5 &&
                reply.body.compare(reply.body.size() - 5, 5, ".csv\n") == 0) {
                log.stored.push_back(reply.body);
                for (const auto& [a, n] : sent) {
                    log.pieces[a->id] += n;
                    log.cents += n * a->chargedCents();
                }
                log.lines += static_cast<long>(sent.size());
            } else {
                ++log.failedPosts;
                log.failed("POST", reply);
            }
            if ((order / clientCount) % postsPerGet == 0) {
                ++log.gets;
                const Reply got = call(port, "GET", accessPath());
                if (got.status != 200 || got.body != list) {
                    ++log.failedGets;
                    log.failed("GET", got);
                }
            }
        }
        log.finished = Steady::now();
    }
};

// Twenty clients place the orders and fetch the list meanwhile while
// the till runs its event loop, booking from its timer. Afterwards every order
// is one completed party sale with exactly what was sent.
TEST_F(OrderLoad, EveryOrderIsBookedOnceWhileTheTillRuns) {
    std::ifstream in(topSellerFile(), std::ios::binary);
    const std::string list{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(list.empty());

    // The till's responsiveness: the largest gap between ticks of a 10 ms heartbeat.
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    Steady::time_point lastTick = Steady::now();
    Steady::duration largestGap{};
    // The largest gap within each thousand orders booked, to see whether booking slows down as sales grow.
    int bookedSoFar = 0;
    std::map<int, Steady::duration> gapPerThousand;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const Steady::time_point now = Steady::now();
        largestGap = std::max(largestGap, now - lastTick);
        Steady::duration& thousand = gapPerThousand[std::min(bookedSoFar, orderCount - 1) / 1000];
        thousand = std::max(thousand, now - lastTick);
        lastTick = now;
    });
    heartbeat.start(10);

    const Steady::time_point started = Steady::now();
    std::vector<ClientLog> logs(clientCount);
    std::atomic<int> running{clientCount};
    std::vector<std::thread> clients;
    for (int client = 0; client < clientCount; ++client)
        clients.emplace_back([&, client] {
            runClient(client, list, logs[client]);
            --running;
        });
    std::optional<size_t> backlog;
    // When each thousand orders was booked, for the booking rate of each.
    std::vector<Steady::time_point> thousandBooked{started};
    const bool booked = runUntil(
        [&] {
            bookedSoFar = std::stoi(value("select count(*) from VERKAUF"));
            while (static_cast<int>(thousandBooked.size()) <= bookedSoFar / 1000)
                thousandBooked.push_back(Steady::now());
            if (running > 0) return false;
            if (!backlog) backlog = waitingOrderFiles().size();
            return !anOrderWaits();
        },
        10min);
    const Steady::time_point ended = Steady::now();
    heartbeat.stop();
    // The loop may end before the tick that a long stall held back.
    largestGap = std::max(largestGap, ended - lastTick);
    for (std::thread& client : clients)
        client.join();
    ASSERT_TRUE(booked) << waitingOrderFiles().size() << " orders not booked within the bound";

    std::map<int, long> pieces;
    long lines = 0, cents = 0;
    int gets = 0;
    std::set<std::string> stored;
    Steady::time_point postsEnded = started;
    for (const ClientLog& log : logs) {
        EXPECT_EQ(log.failedPosts, 0) << log.firstFailure;
        EXPECT_EQ(log.failedGets, 0) << log.firstFailure;
        for (const auto& [id, n] : log.pieces)
            pieces[id] += n;
        lines += log.lines;
        cents += log.cents;
        gets += log.gets;
        stored.insert(log.stored.begin(), log.stored.end());
        postsEnded = std::max(postsEnded, log.finished);
    }
    EXPECT_EQ(stored.size(), static_cast<size_t>(orderCount)) << "each order its own file";

    const std::string kasse = std::to_string(MitarbeiterForm->kasseId);
    EXPECT_EQ(value("select count(*) from VERKAUF"), std::to_string(orderCount));
    EXPECT_EQ(
        value(("select count(*) from VERKAUF where FERTIG = 1 and PARTYMODE = 1 and MITARBEITER = " + kasse)
                  .c_str()),
        std::to_string(orderCount));
    EXPECT_EQ(value("select count(*) from VERKAUF_ARTIKEL"), std::to_string(lines));
    for (const Article& a : articles)
        EXPECT_EQ(value(("select coalesce(sum(MENGE), 0) from VERKAUF_ARTIKEL where ARTIKEL = " +
                         std::to_string(a.id))
                            .c_str()),
                  std::to_string(pieces[a.id]))
            << a.code;
    const std::string total = value("select sum(GESAMTPREIS) from VERKAUF");
    EXPECT_EQ(std::llround(vesk::textToNumber<double>(total.c_str()) * 100), cents);
    EXPECT_EQ(orderFilesLeft(), std::vector<std::string>{});
    EXPECT_TRUE(messages.messages().empty());

    const double posting = seconds(postsEnded - started), booking = seconds(ended - started);
    std::printf("orders accepted: %d in %.1f s, %.0f orders/s\n", orderCount, posting, orderCount / posting);
    std::printf("orders booked:   %d in %.1f s, %.0f orders/s; %zu still waiting when the last was posted\n",
                orderCount, booking, orderCount / booking, backlog.value_or(0));
    std::printf("top-seller GETs: %d in %.1f s, %.0f GETs/s\n", gets, posting, gets / posting);
    std::printf("largest gap between 10 ms heartbeat ticks on the GUI thread: %.0f ms\n",
                seconds(largestGap) * 1000);
    std::printf("largest gap per thousand orders booked:");
    for (const auto& [thousand, gap] : gapPerThousand)
        std::printf(" %.0f", seconds(gap) * 1000);
    std::printf(" ms\n");
    std::printf("booking rate per thousand orders booked:");
    for (size_t thousand = 1; thousand < thousandBooked.size(); ++thousand)
        std::printf(" %.0f", 1000 / seconds(thousandBooked[thousand] - thousandBooked[thousand - 1]));
    std::printf(" orders/s\n");
}
