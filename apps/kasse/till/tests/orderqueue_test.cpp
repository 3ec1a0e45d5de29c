// The order queue: its files on their own, then the booking of them through
// the sale, exactly once, on both engines.
#include "apps/kasse/till/tests/engines.h"
#include "apps/kasse/till/tests/tillrows.h"
#include "testsupport/tempfolder.h"

#include "apps/kasse/till/Orderqueue.h"
#include "apps/kasse/till/Till.h"
#include "core/charset.h"
#include "testsupport/clock.h"

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vesk;
using test::fileText;
using test::namesIn;
using test::writeFile;

namespace {

class QueueFiles : public ::testing::Test, public test::TemporaryFolder {};

} // namespace

TEST_F(QueueFiles, WaitingOrdersAreTheCompleteOrderFilesInNameOrder) {
    for (const char* name : {"order0002.csv", "order0001.csv", "ORDER0003.CSV", ".order0004.csv.part",
                             "order0005.csv.bad", "order0006.csv.bad2", "other.csv", "order0007.txt"})
        writeFile(path(name), "4001,1\r\n");
    std::filesystem::create_directory(path("order0008.csv"));
    std::filesystem::create_symlink(path("order0001.csv"), path("order0009.csv"));
    const std::vector<STRING> expected = {path("order0001.csv").c_str(), path("order0002.csv").c_str(),
                                          path("ORDER0003.CSV").c_str()};
    EXPECT_EQ(till::waitingOrderFiles(folder.c_str()), expected);
    // Files that others could have written wait for nobody.
    ::chmod(folder.c_str(), 0777);
    EXPECT_TRUE(till::waitingOrderFiles(folder.c_str()).empty());
}

TEST_F(QueueFiles, OrderFilesGiveTheirLinesSummedByCode) {
    const struct {
        const char* text;
        std::vector<std::pair<std::string, int>> lines;
    } cases[] = {
        {"4001,2\r\n4002,3\r\n", {{"4001", 2}, {"4002", 3}}},
        {"4001,2\r\n4002,1\r\n4001,3\r\n", {{"4001", 5}, {"4002", 1}}},
        {"4001,0\r\n4002,1\r\n4001,4\r\n", {{"4002", 1}, {"4001", 4}}},
        {"4001,0\r\n4002,000\r\n", {}},
        {"", {}},
        {",2\r\n4001,\r\n4001\r\n\r\n4002,4,extra\r\n", {{"4002", 4}}},
        {"4001;2\n\"40,01\",1\n", {{"4001", 2}, {"40,01", 1}}},
        {"4001,999\r\n4001,0\r\n", {{"4001", 999}}},
        {"4001,2", {{"4001", 2}}},
    };
    const std::string path = this->path("order0001.csv");
    for (const auto& c : cases) {
        writeFile(path, c.text);
        std::vector<std::pair<std::string, int>> lines;
        for (const till::OrderLine& line : till::readOrderFile(path.c_str()))
            lines.emplace_back(line.code.c_str(), line.quantity);
        EXPECT_EQ(lines, c.lines) << c.text;
    }
}

// A quantity that is no number up to 999, or a code with a control character.
TEST_F(QueueFiles, ABadQuantityOrCodeMakesTheOrderBad) {
    const std::string path = this->path("order0007.csv");
    const std::string quantity = "Ungültige Menge in der Bestellung: "_ansi;
    const std::string code = "Ungültiger Code in der Bestellung: "_ansi;
    const std::pair<std::string, std::string> cases[] = {
        {"4001,x\r\n", quantity},
        {"4001,-1\r\n", quantity},
        {"4001,+1\r\n", quantity},
        {"4001,2.5\r\n", quantity},
        {"4001, 2\r\n", quantity},
        {"4001,1000\r\n", quantity},
        {"4001,99999999999\r\n", quantity},
        {"4001,1\r\n4002,a\r\n", quantity},
        {"4001,500\r\n4001,500\r\n", quantity},
        {std::string("40\0"
                     "01,1\r\n",
                     9),
         code},
        {"4001\t,1\r\n", code},
        {"\x01"
         "4001,1\r\n",
         code},
        {"4001,1\r\n40\x7F"
         "02,1\r\n",
         code},
    };
    for (const auto& [text, error] : cases) {
        writeFile(path, text);
        try {
            till::readOrderFile(path.c_str());
            ADD_FAILURE() << text;
        } catch (const till::BadOrderError& raised) {
            EXPECT_EQ(std::string(raised.what()), error + path) << text;
        }
    }
}

TEST_F(QueueFiles, AnOrderFolderCleanedAwayIsMadeAgainForTheNextOrder) {
    std::filesystem::remove_all(folder);
    till::OrderStore store;
    const STRING name = store.store(folder.c_str(), "1,2\n", 4);
    EXPECT_EQ(till::waitingOrderFiles(folder.c_str()), std::vector<STRING>{name});
    EXPECT_EQ(fileText(name.c_str()), "1,2\r\n");
    struct stat status {};
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // A folder that cannot be made again refuses the order without raising.
    EXPECT_TRUE(store.store((folder + "/gone/orders").c_str(), "1,2\n", 4).isEmpty());
}

TEST_F(QueueFiles, ABadOrderIsSetAsideUnderAFreeName) {
    const std::string path = this->path("order0001.csv");
    for (const char* content : {"first\r\n", "second\r\n", "third\r\n"}) {
        writeFile(path, content);
        till::setOrderAside(path.c_str());
    }
    EXPECT_EQ(namesIn(folder),
              (std::vector<std::string>{"order0001.csv.bad", "order0001.csv.bad2", "order0001.csv.bad3"}));
    EXPECT_EQ(fileText(path + ".bad"), "first\r\n");
    EXPECT_EQ(fileText(path + ".bad3"), "third\r\n");
    EXPECT_TRUE(till::waitingOrderFiles(folder.c_str()).empty());
    EXPECT_THROW(till::setOrderAside(path.c_str()), WriteError);
}

namespace {

// Pils and Cola; Wasser has two codes; 42 is a code that reads as a quantity.
const char* const tillData[] = {
    "insert into ARTIKEL (ID, BEZEICHNUNG, VERKAUFSPREIS, PARTYPREIS) values "
    "(1, 'Pils', 2, 1.5), (2, 'Cola', 1.5, 0), (5, 'Wasser', 1, NULL)",
    "insert into ARTIKEL_CODE (ID, CODE, ARTIKEL) values (1, '4001', 1), (2, '4002', 2), (5, '42', 2), "
    "(6, '4005', 5), (7, '4006', 5)",
    "insert into MITARBEITER (ID, CODE, NAME) values (3, NULL, 'Kasse')",
};

// Stops a booking at one of its steps, as a crash there would.
struct Stop : std::runtime_error {
    Stop() : std::runtime_error("stopped") {}
};

} // namespace

template <typename Engine> class QueueBooking : public TillTest<Engine>, public test::TemporaryFolder {
protected:
    void SetUp() override {
        test::setClock(test::localInstant(2024, 5, 1, 20));
        TillTest<Engine>::SetUp();
        if (this->HasFatalFailure()) return;
        for (const char* statement : tillData)
            exec("testdb", statement);
        start();
    }
    void TearDown() override {
        queue.reset();
        rules.reset();
        TillTest<Engine>::TearDown();
    }

    // The till's rules and queue as a run of the till makes them, party on as an import has it.
    void start() {
        queue.reset();
        rules = std::make_unique<till::Till>(this->till);
        rules->sale.open();
        rules->sale.party = true;
        queue = std::make_unique<till::OrderQueue>(folder.c_str(), rules->sale, this->till);
    }
    // Books what waits, in one slice.
    std::vector<STRING> bookWaiting() {
        std::vector<STRING> setAside;
        EXPECT_TRUE(
            queue->bookUntil(queue->waiting(), std::chrono::steady_clock::time_point::max(), setAside));
        return setAside;
    }
    // The entries of booked files, "name=identity" in name order.
    std::string bookedEntries() {
        db::Query entries;
        entries.setDatabaseName("testdb");
        entries.setSQL("select entry_name, string_value from config where entry_name like 'bookedOrder%' "
                       "order by entry_name");
        std::string text;
        for (entries.open(); !entries.eof(); entries.next())
            text += (text.empty() ? "" : " ") + std::string(entries.field(0).asString().c_str()) + "=" +
                    entries.field(1).asString().c_str();
        return text;
    }
    // Makes the booking stop at the nth step from now.
    void stopAtStep(int n) {
        queue->onStep = [n, steps = 0](till::OrderQueue::Step) mutable {
            if (++steps == n) throw Stop();
        };
    }

    std::unique_ptr<till::Till> rules;
    std::unique_ptr<till::OrderQueue> queue;
};
TYPED_TEST_SUITE(QueueBooking, engines::All, engines::Names);

TYPED_TEST(QueueBooking, EachOrderIsOneCompletedSaleAndItsFileGoes) {
    writeFile(this->path("order0001.csv"), "4001,2\r\n4002,1\r\n4001,1\r\n");
    writeFile(this->path("order0002.csv"), "4005,1\r\n4006,2\r\n");
    const std::string lastIdentity = till::orderFileIdentity(this->path("order0002.csv").c_str()).c_str();
    EXPECT_EQ(this->bookWaiting(), std::vector<STRING>{});
    EXPECT_EQ(salesText("testdb"), "Kasse 6 party done: Pilsx3 Colax1; Kasse 3 party done: Wasserx3");
    EXPECT_EQ(namesIn(this->folder), std::vector<std::string>{});
    // The entry of a file that is gone goes with the next booking; the last one's stays until then.
    EXPECT_EQ(this->bookedEntries(), "bookedOrder:order0002.csv=" + lastIdentity);
}

TYPED_TEST(QueueBooking, ABrokenFileIsSetAsideAndTheNextIsBooked) {
    const struct {
        const char* why;
        const char* text;
    } cases[] = {
        {"a bad quantity", "4001,1\r\n4002,x\r\n"},
        {"an unknown code", "4001,1\r\n9999,1\r\n"},
        {"a code that the entry field reads as a quantity", "42,1\r\n"},
        {"one article past 999 through two codes", "4005,500\r\n4006,500\r\n"},
        // The device was told its order went through: none of these vanishes without a word.
        {"no line with a quantity above 0", "4001,0\r\n"},
        {"fields separated by tabs", "4001\t2\r\n4002\t1\r\n"},
        {"a quote never closed", "\"4001,2\r\n4002,1\r\n"},
        {"codes without quantities", "4001\r\n4002,\r\n"},
        {"no line at all", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        exec("testdb", "delete from VERKAUF_ARTIKEL");
        exec("testdb", "delete from VERKAUF");
        this->start();
        writeFile(this->path("order0001.csv"), c.text);
        writeFile(this->path("order0002.csv"), "4002,1\r\n");
        EXPECT_EQ(this->bookWaiting(), std::vector<STRING>{"order0001.csv"});
        EXPECT_EQ(salesText("testdb"), "Kasse 1.5 party done: Colax1");
        EXPECT_EQ(namesIn(this->folder), std::vector<std::string>{"order0001.csv.bad"});
        EXPECT_EQ(fileText(this->path("order0001.csv.bad")), c.text);
        std::filesystem::remove(this->path("order0001.csv.bad"));
    }
}

// A stop after the commit leaves the file, which the next run only removes; a
// stop before it leaves nothing of the order, which the next run books.
TYPED_TEST(QueueBooking, AnOrderStoppedAtAnyStepIsBookedOnce) {
    const struct {
        int stopAt;
        const char* leftBooked; // what the stop left in the database
    } cases[] = {
        {1, ""},
        {2, ""},
        {3, "Kasse 4.5 party done: Pilsx1 Colax2"},
        {4, "Kasse 4.5 party done: Pilsx1 Colax2"},
    };
    const std::string path = this->path("order0001.csv");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stopAt);
        exec("testdb", "delete from VERKAUF_ARTIKEL");
        exec("testdb", "delete from VERKAUF");
        exec("testdb", "delete from config");
        this->start();
        writeFile(path, "4001,1\r\n4002,2\r\n");
        this->stopAtStep(c.stopAt);
        EXPECT_THROW(this->queue->book(path.c_str()), Stop);
        EXPECT_EQ(salesText("testdb"), c.leftBooked);
        EXPECT_EQ(std::filesystem::exists(path), c.stopAt < 4);
        this->start();
        this->bookWaiting();
        EXPECT_EQ(salesText("testdb"), "Kasse 4.5 party done: Pilsx1 Colax2");
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

// Its own entry or an earlier version's one of the file booked last marks a
// file as booked; an entry of another file that bore the name does not.
TYPED_TEST(QueueBooking, AFileIsBookedWhenAnEntryHoldsItsIdentity) {
    const struct {
        const char* why;
        const char* entry;
        bool ofThisFile;
        const char* booked;
    } cases[] = {
        {"its own entry", "bookedOrder:order0001.csv", true, ""},
        {"an earlier version's entry", "bookedOrder", true, ""},
        {"another file's entry", "bookedOrder:order0001.csv", false, "Kasse 1.5 party done: Colax1"},
        {"another file's entry of an earlier version", "bookedOrder", false, "Kasse 1.5 party done: Colax1"},
    };
    const std::string path = this->path("order0001.csv");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        exec("testdb", "delete from VERKAUF_ARTIKEL");
        exec("testdb", "delete from VERKAUF");
        exec("testdb", "delete from config");
        this->start();
        writeFile(path, "4002,1\r\n");
        const STRING identity =
            c.ofThisFile ? till::orderFileIdentity(path.c_str()) : "order0001.csv:1:2:8:0.0";
        exec("testdb", "insert into config (entry_name, string_value) values ('" + STRING(c.entry) + "', '" +
                           identity + "')");
        EXPECT_TRUE(this->queue->book(path.c_str()));
        EXPECT_EQ(salesText("testdb"), c.booked);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TYPED_TEST(QueueBooking, ASliceEndsWhenItsTimeHasPassed) {
    writeFile(this->path("order0001.csv"), "4001,1\r\n");
    std::vector<STRING> setAside;
    EXPECT_FALSE(this->queue->bookUntil(this->queue->waiting(), std::chrono::steady_clock::time_point::min(),
                                        setAside));
    EXPECT_EQ(salesText("testdb"), "");
    EXPECT_EQ(namesIn(this->folder), std::vector<std::string>{"order0001.csv"});
}

// Only the first failure of a row is told; a success ends the row.
TYPED_TEST(QueueBooking, OnlyTheFirstFailureOfARowIsTold) {
    EXPECT_TRUE(this->queue->retryDue());
    EXPECT_TRUE(this->queue->failed());
    EXPECT_FALSE(this->queue->failed());
    this->queue->succeeded();
    EXPECT_TRUE(this->queue->failed());
}

// Watching the store, the queue knows when no order can have come since it
// found none; an order put into the folder past the store waits for a listing.
TYPED_TEST(QueueBooking, AQueueThatWatchesTheStoreKnowsWhenNoOrderCame) {
    EXPECT_TRUE(this->queue->waiting().empty());
    EXPECT_TRUE(this->queue->mayWait());
    till::OrderStore store;
    this->queue->watch(store);
    EXPECT_TRUE(this->queue->mayWait());
    EXPECT_TRUE(this->queue->waiting().empty());
    EXPECT_FALSE(this->queue->mayWait());

    store.store(this->folder.c_str(), "4001,1\n", 7);
    EXPECT_TRUE(this->queue->mayWait());
    EXPECT_EQ(this->bookWaiting(), std::vector<STRING>{});
    EXPECT_TRUE(this->queue->mayWait());
    EXPECT_TRUE(this->queue->waiting().empty());
    EXPECT_FALSE(this->queue->mayWait());

    writeFile(this->path("order0009.csv"), "4001,1\r\n");
    EXPECT_FALSE(this->queue->mayWait());
    EXPECT_EQ(this->queue->waiting().size(), 1u);
    EXPECT_TRUE(this->queue->mayWait());
}
