#include "apps/kasse/tests/ordertill.h"
#include "apps/kasse/till/tests/tillrows.h"
#include "bench/siege.h"

#include "core/charset.h"
#include "net/tests/idleflood.h"
#include "platform/os/process.h"

#include <QPushButton>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

using namespace vesk;
using namespace std::chrono_literals;

namespace {

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Pils sold most, then Käse (no group); Cola was never sold and has no party
// price of its own, so a party sale takes its normal price.
const std::string topSellers = "bezeichnung,gruppen,menge,code,verkaufspreis,partypreis\r\n"
                               "\"Pils\",\"Bier\",6,\"4001\",2.500000,2.000000\r\n"
                               "\"Käse\",,2,\"4002\",3.250000,3.000000\r\n"
                               "\"Cola\",\"Alkoholfrei\",,\"4003\",1.500000,0.000000\r\n";

} // namespace

// The till as it runs: the sales window shown, the server started by its
// first showing, orders booked by its timer.
class ServingTill : public OrderTill {
public:
    void SetUp() override {
        OrderTill::SetUp();
        sql("insert into ARTIKEL (ID, BEZEICHNUNG, GRUPPEN, VERKAUFSPREIS, PARTYPREIS) values "
            "(1, 'Pils', 'Bier', 2.5, 2), (3, 'Cola', 'Alkoholfrei', 1.5, 0)");
        insertCheese();
        sql("insert into ARTIKEL_CODE (ID, CODE, ARTIKEL) values "
            "(1, '4001', 1), (2, '4002', 2), (3, '4003', 3)");
        sql("insert into MITARBEITER (ID, NAME) values (1, 'Kasse')");
        sql("insert into VERKAUF (ID, DATUM, GESAMTPREIS, MITARBEITER, FERTIG) values "
            "(1, '2024-05-01 20:00:00', 21, 1, 1)");
        sql("insert into VERKAUF_ARTIKEL (ID, VERKAUF, ARTIKEL, MENGE) values (1, 1, 1, 6), (2, 1, 2, 2)");
        startTill();
    }

    // The sales booked since the one that made the top sellers: account,
    // total, marks and lines in their order.
    std::vector<std::string> bookedSales() {
        db::Database database;
        database.setDatabaseName("viewdb");
        database.setAliasName("RIVOD");
        database.open();
        return saleTexts("viewdb", 1);
    }

private:
    void insertCheese() {
        db::Database database;
        database.setDatabaseName("setupdb");
        database.setAliasName("RIVOD");
        database.open();
        db::Query article;
        article.setDatabaseName("setupdb");
        article.setSQL(
            "insert into ARTIKEL (ID, BEZEICHNUNG, VERKAUFSPREIS, PARTYPREIS) values (2, :name, 3.25, 3)");
        article.paramByName("name").setAsString("Käse"_ansi);
        article.execSQL();
    }
};

TEST_F(ServingTill, TheFirstShowingServesTheTopSellerList) {
    EXPECT_EQ(fileBytes(topSellerFile()), topSellers);
    const struct {
        const char* method;
        std::string path;
        int status;
        std::string body;
    } cases[] = {
        {"GET", accessPath(), 200, topSellers},
        {"GET", "/theke-24", 401, "Falsches Kennwort\n"},
        {"GET", accessPath() + "x", 401, "Falsches Kennwort\n"},
        {"GET", "/", 401, "Falsches Kennwort\n"},
        {"POST", "/falsch", 401, "Falsches Kennwort\n"},
    };
    for (const auto& c : cases) {
        const Reply reply = call(port, c.method, c.path, "4001,1\n");
        EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path;
        EXPECT_EQ(reply.body, c.body) << c.method << " " << c.path;
        if (c.status == 200) {
            EXPECT_NE(reply.head.find("\r\nContent-Type: text/plain\r\n"), std::string::npos);
        }
    }
    EXPECT_EQ(orderFilesLeft(), std::vector<std::string>{});
}

// The list is served from what the till wrote, in one piece with its length,
// also after the temporary folder was cleaned away.
TEST_F(ServingTill, TheListIsServedAfterTheTemporaryFolderIsGone) {
    std::filesystem::remove_all(temp());
    const Reply reply = call(port, "GET", accessPath());
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, topSellers);
    EXPECT_NE(reply.head.find("\r\nContent-Length: " + std::to_string(topSellers.size()) + "\r\n"),
              std::string::npos);
}

// Once a device has passed, a wrong password is answered as soon as the head
// is in: the client never has to send its body, and nothing holds it.
TEST_F(ServingTill, AWrongPasswordIsRefusedBeforeItsBody) {
    ASSERT_EQ(call(port, "GET", accessPath()).status, 200);
    for (const char* head : {"POST /falsch HTTP/1.1\r\nContent-Length: 1048575\r\n\r\n",
                             "POST /falsch HTTP/1.1\r\nContent-Length: 10\r\nExpect: 100-continue\r\n\r\n"}) {
        const Reply reply = roundTrip(port, head);
        EXPECT_EQ(reply.status, 401) << head;
        EXPECT_EQ(reply.body, "Falsches Kennwort\n") << head;
    }
    EXPECT_EQ(orderFilesLeft(), std::vector<std::string>{});
}

// A top-seller file that cannot be written costs the devices their list,
// never the cashier the pad: the buttons come, the server starts, and the
// failure is told.
TEST_F(ServingTill, ATopSellerFileThatCannotBeWrittenLeavesThePadAndTheServer) {
    windows.reset();
    std::filesystem::remove(topSellerFile());
    // A folder that is not empty under the file's name, so the written file cannot replace it.
    std::filesystem::create_directories(topSellerFile() + "/taken");
    startTill();
    EXPECT_EQ(windows->forms().sales->TabSheetTop->findChildren<QPushButton*>().size(), 3u);
    EXPECT_TRUE(std::filesystem::is_directory(topSellerFile()));
    const std::vector<std::string> told = messageTexts();
    EXPECT_TRUE(std::any_of(told.begin(), told.end(), [&](const std::string& text) {
        return text.find("topSeller.CSV") != std::string::npos;
    })) << ::testing::PrintToString(told);
}

// One order posted to the running till, what its sales window books of it,
// and what is left in the temporary folder.
struct PostedOrder {
    const char* name;
    const char* body;
    std::vector<std::string> sales;
    std::vector<std::string> left = {};
    std::vector<std::string> messages = {};
};

void PrintTo(const PostedOrder& order, std::ostream* out) {
    *out << order.name;
}

const PostedOrder postedOrders[] = {
    {"BooksOneCompletedPartySale",
     "4001,2\n4002,3\n4003,1\n",
     {"Kasse 14.5 party done: Pilsx2 Käsex3 Colax1"}},
    {"TakesWindowsLineEnds", "4002,1\r\n4001,4\r\n", {"Kasse 11 party done: Käsex1 Pilsx4"}},
    {"SkipsLinesOfQuantityZero", "4001,0\n4003,2\n", {"Kasse 3 party done: Colax2"}},
    {"SetsAsideAnAllZeroOrder",
     "4001,0\n4002,0\n",
     {},
     {"order0001.csv.bad"},
     {"Fehler: Bestellung fehlerhaft, beiseitegelegt: order0001.csv"}},
    {"SetsAsideAnOrderSeparatedByTabs",
     "4001\t2\n4002\t1\n",
     {},
     {"order0001.csv.bad"},
     {"Fehler: Bestellung fehlerhaft, beiseitegelegt: order0001.csv"}},
    {"SetsABadOrderAsideUnbooked",
     "4001,2\n4002,x\n",
     {},
     {"order0001.csv.bad"},
     {"Fehler: Bestellung fehlerhaft, beiseitegelegt: order0001.csv"}},
};

class OrdersToTheTill : public ServingTill, public ::testing::WithParamInterface<PostedOrder> {};

TEST_P(OrdersToTheTill, AreStoredAndBookedByTheSalesWindow) {
    const PostedOrder& order = GetParam();
    const Reply reply = call(port, "POST", accessPath(), order.body);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, temp() + "/order0001.csv\n");
    EXPECT_EQ(orderFilesLeft(), std::vector<std::string>{"order0001.csv"});
    ASSERT_TRUE(runUntilBooked(60s));
    EXPECT_EQ(bookedSales(), order.sales);
    EXPECT_EQ(orderFilesLeft(), order.left);
    EXPECT_EQ(messageTexts(), order.messages);
}

INSTANTIATE_TEST_SUITE_P(Orders, OrdersToTheTill, ::testing::ValuesIn(postedOrders),
                         [](const auto& info) { return std::string(info.param.name); });

// curl stands for a client of another stack, run as a process of its own.
TEST_F(ServingTill, AnOrderPlacedWithCurlIsBooked) {
    const std::string client = aliases.path("client");
    std::filesystem::create_directory(client);
    std::ofstream(client + "/order.txt", std::ios::binary) << "4002,2\r\n4001,1\r\n";
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + accessPath();
    auto curl = [&](const std::vector<std::string>& arguments) {
        std::vector<STRING> words{"curl", "--silent", "--show-error", "--fail", "--noproxy", "*"};
        for (const std::string& a : arguments)
            words.push_back(a.c_str());
        return os::runProgram(words);
    };
    ASSERT_EQ(curl({"--output", client + "/list.out", url}), 0);
    EXPECT_EQ(fileBytes(client + "/list.out"), topSellers);
    ASSERT_EQ(curl({"--output", client + "/post.out", "--header", "Content-Type: text/csv", "--data-binary",
                    "@" + client + "/order.txt", url}),
              0);
    EXPECT_EQ(fileBytes(client + "/post.out"), temp() + "/order0001.csv\n");
    ASSERT_TRUE(runUntilBooked(60s));
    EXPECT_EQ(bookedSales(), std::vector<std::string>{"Kasse 8 party done: Käsex2 Pilsx1"});
    EXPECT_EQ(orderFilesLeft(), std::vector<std::string>{});
    EXPECT_TRUE(messages.messages().empty());
}

// Nobody is at the till: a bad order's notice stays open while the orders
// after it are booked.
TEST_F(ServingTill, OrdersAfterABadOneAreBookedWhileItsNoticeIsOpen) {
    ASSERT_EQ(call(port, "POST", accessPath(), "4001,x\n").status, 200);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(call(port, "POST", accessPath(), "4003,1\n").status, 200);
    ASSERT_TRUE(runUntilBooked(60s));
    EXPECT_EQ(bookedSales(), std::vector<std::string>(10, "Kasse 1.5 party done: Colax1"));
    EXPECT_EQ(orderFilesLeft(), std::vector<std::string>{"order0001.csv.bad"});
    EXPECT_EQ(messageTexts(),
              std::vector<std::string>{"Fehler: Bestellung fehlerhaft, beiseitegelegt: order0001.csv"});
}

// The largest order a device may send, every code unknown: it is set aside
// without holding up the till's screen.
TEST_F(ServingTill, ALargestOrderOfUnknownCodesIsSetAside) {
    std::string body;
    // 65,536 lines of 16 bytes: 1 MiB.
    for (int i = 0; i < 65536; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "x%012d,1\n", i);
        body += line;
    }
    ASSERT_EQ(body.size(), size_t{net::HTTPserverBase::defaultMaxBodySize});
    ASSERT_EQ(call(port, "POST", accessPath(), body).status, 200);
    ASSERT_TRUE(runUntilBooked(60s));
    EXPECT_EQ(orderFilesLeft(), std::vector<std::string>{"order0001.csv.bad"});
    EXPECT_TRUE(bookedSales().empty());
}

// Idle, slow and never-reading clients and a flood of wrong passwords leave the
// till to its devices: none of their requests is lost.
TEST_F(ServingTill, DevicesAreServedUnderSiege) {
    const siege::Figures besieged = siege::underSiege(port, accessPath(), "4001,1\n", 5, 3, 5, 50ms);
    EXPECT_EQ(besieged.lost, 0);
    EXPECT_EQ(besieged.requests, 30);
    const siege::Figures flooded = siege::underFlood(port, accessPath(), 5, 10);
    EXPECT_EQ(flooded.lost, 0);
    std::printf("under siege: p99 %.0f ms, longest %.0f ms; under a flood: p99 %.0f ms\n", besieged.p99Ms,
                besieged.maxMs, flooded.p99Ms);
}

// The till with the usual limit of 1,024 descriptors, soft and hard, and a
// client in a process of its own, made before the limit falls, that holds more
// idle connections than that.
class TillOfFewDescriptors : public ServingTill {
public:
    void SetUp() override {
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        flood = std::make_unique<net::tests::IdleFlood>(idleConnections);
        const rlimit few{1024, 1024};
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
        ServingTill::SetUp();
    }
    void TearDown() override {
        flood.reset();
        ServingTill::TearDown();
        // Root may raise the hard limit again; anyone else keeps the small one in this process.
        ::setrlimit(RLIMIT_NOFILE, &saved);
    }

    // How long the connections are held: $VESK_IDLE_HOLD_SECONDS, else 3.
    static std::chrono::seconds hold() {
        const char* seconds = std::getenv("VESK_IDLE_HOLD_SECONDS");
        return std::chrono::seconds(seconds ? std::atoi(seconds) : 3);
    }

    static constexpr int idleConnections = 1100;
    std::unique_ptr<net::tests::IdleFlood> flood;

private:
    rlimit saved{};
};

// While the connections are held a device fetches the list and orders, each
// round answered, and after each round the till's screen ticks again; after
// they are let go, every order is booked.
TEST_F(TillOfFewDescriptors, IdleConnectionsPastTheLimitStopNeitherDevicesNorTheScreen) {
    std::atomic<int> ticks{0};
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++ticks; });
    heartbeat.start(10);
    // The password passes once before, as it has on a till that has been running.
    ASSERT_EQ(call(port, "GET", accessPath()).status, 200);
    ASSERT_TRUE(flood->floodPort(port));

    struct Round {
        int get = 0;
        int post = 0;
        bool ticked = false; // the screen ticked after the round's answers
    };
    std::vector<Round> rounds;
    siege::Latencies latencies;
    std::atomic<bool> deviceDone{false};
    std::thread device([&] {
        const auto end = siege::Steady::now() + hold();
        while (siege::Steady::now() < end) {
            Round round;
            const auto sent = siege::Steady::now();
            round.get = call(port, "GET", accessPath()).status;
            latencies.add(std::chrono::duration<double, std::milli>(siege::Steady::now() - sent).count(),
                          round.get == 200);
            round.post = call(port, "POST", accessPath(), "4001,1\n").status;
            const int seen = ticks;
            const auto bound = siege::Steady::now() + 30s;
            while (ticks == seen && siege::Steady::now() < bound)
                std::this_thread::sleep_for(10ms);
            round.ticked = ticks > seen;
            rounds.push_back(round);
            std::this_thread::sleep_for(100ms);
        }
        deviceDone = true;
    });
    runUntil([&] { return deviceDone.load(); }, hold() + 10min);
    device.join();
    flood->release();
    ASSERT_TRUE(runUntilBooked(60s));
    heartbeat.stop();

    ASSERT_FALSE(rounds.empty());
    int posted = 0;
    for (size_t i = 0; i < rounds.size(); ++i) {
        EXPECT_EQ(rounds[i].get, 200) << i;
        EXPECT_EQ(rounds[i].post, 200) << i;
        EXPECT_TRUE(rounds[i].ticked) << i;
        posted += rounds[i].post == 200;
    }
    EXPECT_EQ(bookedSales(), std::vector<std::string>(posted, "Kasse 2 party done: Pilsx1"));
    EXPECT_EQ(orderFilesLeft(), std::vector<std::string>{});
    EXPECT_TRUE(messages.messages().empty());
    const siege::Figures gets = latencies.figures();
    std::printf(
        "%d idle connections for %lld s at 1,024 descriptors: %d rounds, GET p50 %.0f ms, longest %.0f ms\n",
        idleConnections, static_cast<long long>(hold().count()), gets.requests, gets.p50Ms, gets.maxMs);
}
