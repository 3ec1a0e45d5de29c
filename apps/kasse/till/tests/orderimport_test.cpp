// The order import between the cashier's steps: what an import books and
// tells, in slices of a set time, on both engines.
#include "apps/kasse/till/tests/engines.h"
#include "apps/kasse/till/tests/entryscenarios.h"
#include "apps/kasse/till/tests/tillrows.h"
#include "testsupport/tempfolder.h"

#include "apps/kasse/till/OrderImport.h"
#include "apps/kasse/till/Till.h"
#include "testsupport/clock.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace vesk;
using test::namesIn;
using test::writeFile;

namespace {

// Orders put into the order folder as the order server leaves them.
struct OrderCase {
    // The case's name, shown in the trace of each failure.
    const char* name;
    // Each file as its name and raw content; every line is a code and a quantity, separated by a
    // comma and ended by CRLF.
    std::vector<std::pair<std::string, std::string>> files;
    // The expected sales text after the import, empty when nothing was booked.
    const char* sales;
    // File names expected in the folder afterwards; an order set aside stays, renamed with ".bad".
    std::vector<std::string> left = {};
    // Notices expected from the import, in the order they are shown.
    std::vector<std::string> notices = {};
};

// The notice for an order set aside, naming its file; several such files share one notice,
// separated by commas.
const std::string setAside = "Bestellung fehlerhaft, beiseitegelegt: order0001.csv";

// Party prices apply: in the first case 2 Pils at 1.5 and 1 Cola at 1.5 make 4.5, and lines of one
// article are summed into one line, as 2 + 3 Pils give Pilsx5. An order set aside books none of
// its lines, not even the valid ones. The NUL case gives its length, 9, since the NUL would end
// the literal, and splits it after "\0" so that the following "01" does not join it as one octal
// escape.
const OrderCase orderCases[] = {
    {"OrderBooksOneCompletedPartySale",
     {{"order0001.csv", "4001,2\r\n4002,1\r\n"}},
     "Kasse 4.5 party done: Pilsx2 Colax1"},
    {"LinesOfOneArticleAreSummed",
     {{"order0001.csv", "4001,2\r\n4002,1\r\n4001,3\r\n"}},
     "Kasse 9 party done: Pilsx5 Colax1"},
    {"CodesOfOneArticleAreSummed",
     {{"order0001.csv", "4005,2\r\n4006,3\r\n"}},
     "Kasse 5 party done: Wasserx5"},
    {"ZeroLinesAreSkipped", {{"order0001.csv", "4001,0\r\n4002,2\r\n"}}, "Kasse 3 party done: Colax2"},
    // The device was told its order went through: one with nothing to book stays for the cashier to see.
    {"AllZeroOrderIsSetAside",
     {{"order0001.csv", "4001,0\r\n4002,0\r\n"}},
     "",
     {"order0001.csv.bad"},
     {setAside}},
    {"EachOrderIsASaleOfItsOwn",
     {{"order0001.csv", "4001,1\r\n"}, {"order0002.csv", "4001,1\r\n"}},
     "Kasse 1.5 party done: Pilsx1; Kasse 1.5 party done: Pilsx1"},
    {"BadQuantitySetsTheOrderAside",
     {{"order0001.csv", "4001,2\r\n4002,x\r\n"}},
     "",
     {"order0001.csv.bad"},
     {setAside}},
    {"MemberCodeSetsTheOrderAside",
     {{"order0001.csv", "4001,1\r\n20000001,1\r\n"}},
     "",
     {"order0001.csv.bad"},
     {setAside}},
    {"UnknownCodeSetsTheOrderAside",
     {{"order0001.csv", "4001,1\r\n999999,1\r\n"}},
     "",
     {"order0001.csv.bad"},
     {setAside}},
    {"CodeReadAsQuantitySetsTheOrderAside",
     {{"order0001.csv", "4001,1\r\n42,1\r\n"}},
     "",
     {"order0001.csv.bad"},
     {setAside}},
    {"TooManyPiecesSetTheOrderAside",
     {{"order0001.csv", "4001,600\r\n4001,600\r\n"}},
     "",
     {"order0001.csv.bad"},
     {setAside}},
    {"BadOrderDoesNotBlockLaterOnes",
     {{"order0001.csv", "4001,x\r\n"}, {"order0002.csv", "4002,1\r\n"}},
     "Kasse 1.5 party done: Colax1",
     {"order0001.csv.bad"},
     {setAside}},
    {"ANulByteInACodeSetsTheOrderAside",
     {{"order0001.csv", std::string("40\0"
                                    "01,1\r\n",
                                    9)}},
     "",
     {"order0001.csv.bad"},
     {setAside}},
    {"AControlCharacterInACodeSetsTheOrderAside",
     {{"order0001.csv", "40\t01,1\r\n"}},
     "",
     {"order0001.csv.bad"},
     {setAside}},
    {"OrdersSetAsideAreListedInOneNotice",
     {{"order0001.csv", "4001,x\r\n"}, {"order0002.csv", "4002,1\r\n"}, {"order0003.csv", "x,1\r\n"}},
     "Kasse 1.5 party done: Colax1",
     {"order0001.csv.bad", "order0003.csv.bad"},
     {"Bestellung fehlerhaft, beiseitegelegt: order0001.csv, order0003.csv"}},
};

} // namespace

// Also derives from TemporaryFolder, which supplies the order folder and the path() used below.
template <typename Engine> class OrderImportTest : public TillTest<Engine>, public test::TemporaryFolder {
protected:
    void SetUp() override {
        // The till's clock stands at 20:00 on 1 May 2024 in every case.
        test::setClock(test::localInstant(2024, 5, 1, 20));
        TillTest<Engine>::SetUp();
        if (this->HasFatalFailure()) return;
        // Fills the tables with the entry scenarios' articles, codes and members, so codes such as
        // 4001 name an article.
        for (const char* statement : entry::tillData)
            exec("testdb", statement);
        rules = std::make_unique<till::Till>(this->till);
        // The sale must be open to take lines; while it is closed, the import leaves its files
        // waiting.
        rules->sale.open();
        // The queue reads the temporary folder and books into the same sale as the import.
        queue = std::make_unique<till::OrderQueue>(folder.c_str(), rules->sale, this->till);
        import = std::make_unique<till::OrderImport>(*queue, rules->sale, [this] { return now;
    });
    import->onNotice = [this](const STRING& text) { notices.push_back(text.c_str());
};
import->onRestLeft = [this] { ++restLeft;
}
;
}
// Destroys import, queue and rules in reverse order of creation, before the base set-up closes the
// till's database that all three were given.
void TearDown() override {
    import.reset();
    queue.reset();
    rules.reset();
    TillTest<Engine>::TearDown();
}
// Writes each file whole, by its name, into the order folder.
void putOrders(const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [name, content] : files)
        writeFile(path(name.c_str()), content);
}

// The import's clock: a slice from now has not ended, whatever the machine's speed.
std::chrono::steady_clock::time_point now =
    std::chrono::steady_clock::time_point::max() - std::chrono::hours(1);
std::unique_ptr<till::Till> rules;
std::unique_ptr<till::OrderQueue> queue;
std::unique_ptr<till::OrderImport> import;
std::vector<std::string> notices;
// Counts the calls of onRestLeft, which the import makes when a slice leaves orders waiting.
int restLeft = 0;
}
;
TYPED_TEST_SUITE(OrderImportTest, engines::All, engines::Names);

TYPED_TEST(OrderImportTest, OrdersAreBookedWholeOrSetAside) {
    for (const OrderCase& order : orderCases) {
        SCOPED_TRACE(order.name);
        // Each case starts with no sales, an empty folder and no notices, so it sees no files or
        // sales from the case before.
        exec("testdb", "delete from VERKAUF_ARTIKEL");
        exec("testdb", "delete from VERKAUF");
        for (const std::string& name : namesIn(this->folder))
            std::filesystem::remove(this->path(name.c_str()));
        this->notices.clear();
        this->putOrders(order.files);
        // One tick books every waiting order, since now stays far before the clock's end and the
        // slice never ends.
        this->import->tick();
        EXPECT_EQ(salesText("testdb"), order.sales);
        EXPECT_EQ(namesIn(this->folder), order.left);
        EXPECT_EQ(this->notices, order.notices);
        // The party sales the import books leave the sale's party switch off afterwards.
        EXPECT_FALSE(this->rules->sale.party);
        // Nothing is booked again a second later.
        this->import->tick();
        // A second tick books nothing more and adds no notice, so neither booked orders nor files
        // set aside are taken again.
        EXPECT_EQ(salesText("testdb"), order.sales);
        EXPECT_EQ(this->notices.size(), order.notices.size());
    }
}

TYPED_TEST(OrderImportTest, PartyStaysSwitchedOn) {
    // With party already on, the import books at party prices and leaves the switch on.
    this->rules->sale.party = true;
    this->putOrders({{"order0001.csv", "4001,1\r\n"}});
    this->import->importClientOrders();
    EXPECT_EQ(salesText("testdb"), "Kasse 1.5 party done: Pilsx1");
    EXPECT_TRUE(this->rules->sale.party);
}

TYPED_TEST(OrderImportTest, WaitsUntilTheSaleTakesLines) {
    this->putOrders({{"order0001.csv", "4001,1\r\n"}});
    // Closing the article query stops the sale taking lines, and the order file stays where it is.
    this->rules->sale.QueryArtikel.close();
    this->import->importClientOrders();
    EXPECT_EQ(namesIn(this->folder), std::vector<std::string>{"order0001.csv"});
    // Once reopened, the next import books the waiting order.
    this->rules->sale.open();
    this->import->importClientOrders();
    EXPECT_EQ(salesText("testdb"), "Kasse 1.5 party done: Pilsx1");
}

TYPED_TEST(OrderImportTest, WaitsWhileOnHold) {
    this->putOrders({{"order0001.csv", "4001,1\r\n"}});
    // While onHold is set, a tick leaves the file waiting.
    this->import->onHold = true;
    this->import->tick();
    EXPECT_EQ(namesIn(this->folder), std::vector<std::string>{"order0001.csv"});
    this->import->onHold = false;
    this->import->tick();
    EXPECT_EQ(salesText("testdb"), "Kasse 1.5 party done: Pilsx1");
}

// A notice shown during an import lets the timer run: it must not start a
// second import of the files still waiting.
TYPED_TEST(OrderImportTest, NeverRunsTwiceAtOnce) {
    // The notice handler ticks again from inside the import, as the timer could while a notice is
    // shown.
    this->import->onNotice = [this](const STRING& text) {
        this->notices.push_back(text.c_str());
        this->import->tick();
    };
    this->putOrders({{"order0001.csv", "4001,x\r\n"}, {"order0002.csv", "4002,1\r\n"}});
    this->import->tick();
    // One notice only and Cola booked once: the inner tick started no second import.
    EXPECT_EQ(this->notices, std::vector<std::string>{setAside});
    EXPECT_EQ(salesText("testdb"), "Kasse 1.5 party done: Colax1");
    EXPECT_FALSE(this->rules->sale.party);
}

// Each slice books until its end has passed; the rest is left for the next,
// which is asked for once per slice.
TYPED_TEST(OrderImportTest, ALongQueueIsBookedInSlices) {
    this->putOrders({{"order0001.csv", "4001,1\r\n"}, {"order0002.csv", "4002,1\r\n"}});
    // With now an hour before the real time and a zero slice, the slice has already ended when the
    // first tick starts.
    this->now = std::chrono::steady_clock::now() - std::chrono::hours(1);
    this->import->slice = std::chrono::milliseconds(0);
    this->import->tick();
    // The ended slice books nothing and asks for the rest once.
    EXPECT_EQ(salesText("testdb"), "");
    EXPECT_EQ(this->restLeft, 1);
    // With now far in the future again, the next tick books both orders.
    this->now = std::chrono::steady_clock::time_point::max() - std::chrono::hours(1);
    this->import->tick();
    EXPECT_EQ(salesText("testdb"), "Kasse 1.5 party done: Pilsx1; Kasse 1.5 party done: Colax1");
    // The rest is not asked for again: nothing is left, and the folder is empty.
    EXPECT_EQ(this->restLeft, 1);
    EXPECT_EQ(namesIn(this->folder), std::vector<std::string>{});
}
