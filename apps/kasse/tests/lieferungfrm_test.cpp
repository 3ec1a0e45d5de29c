// The deliveries window and the inventory transfer, on each engine.

#include "apps/kasse/tests/dataforms.h"
#include "apps/kasse/till/tests/tillrows.h"
#include "platform/db/errors.h"
#include "platform/ui/qtext.h"

#include <QLineEdit>

#include <cmath>

namespace {

// Writes the counted stock IST_BESTAND of one article straight into testdb, as an inventory count
// would. transferInventory later turns each non-null count into a delivery line.
void setCount(int article, int counted) {
    const std::string statement = "update ARTIKEL set IST_BESTAND = " + std::to_string(counted) +
                                  " where ID = " + std::to_string(article);
    exec("testdb", statement.c_str());
}

} // namespace

// Typed over each database engine. SetUp returns early on a fatal failure of the base, so FormShow
// never runs on a half-built fixture.
template <typename Engine> class Deliveries : public DataForms<Engine> {
protected:
    void SetUp() override {
        DataForms<Engine>::SetUp();
        if (this->HasFatalFailure()) return;
        this->deliveries->FormShow();
    }

    // Sets the field and calls its key handler with Enter, the same handler pressKey reaches
    // through the keyboard later.
    void enter(const char* text) {
        this->deliveries->EditNumbers->setText(text);
        this->deliveries->EditNumbersKeyPress('\r');
    }

    // Number of articles that still hold a count. A full transfer brings it to 0.
    int countedArticles() {
        return std::stoi(scalar("testdb", "select count(*) from ARTIKEL where IST_BESTAND is not null"));
    }
};
// Instantiates every test once for each engine in engines::All, named by engines::Names.
TYPED_TEST_SUITE(Deliveries, engines::All, engines::Names);

TYPED_TEST(Deliveries, ScannedArticlesTakePacksOrPieces) {
    const struct {
        const char* code;
        const char* quantity;
        int article;
        int pieces;
    } cases[] = {
        {"4001", "2", 1, 48},  // packs of 24
        {"4001", "s2", 1, 2},  // a letter first: pieces
        {"4003", "X 5", 3, 5}, // blanks after the letter are dropped
        {"4002", "3", 2, 3},   // no pack unit: pieces
        {" 4003 ", "10", 3, 60},
    };
    // Expected stock per article ID, with index 0 unused. For example, ID 1 goes from 100 to 148
    // with 2 packs of 24, then to 150 with 2 pieces.
    int stock[] = {0, 100, 0, 10};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code + std::string(" ") + c.quantity);
        // A code clears the field and opens an insert, and the quantity that follows posts the
        // line.
        this->enter(c.code);
        EXPECT_TRUE(this->deliveries->EditNumbers->text().isEmpty());
        EXPECT_EQ(this->deliveries->TableLieferungArtikel.state(), db::dsInsert);
        this->enter(c.quantity);
        EXPECT_EQ(this->deliveries->TableLieferungArtikel.state(), db::dsBrowse);
        EXPECT_EQ(this->deliveries->TableLieferungArtikel.fieldByName("ARTIKEL").asInteger(), c.article);
        EXPECT_EQ(this->deliveries->TableLieferungArtikel.fieldByName("MENGE").asInteger(), c.pieces);
        stock[c.article] += c.pieces;
        EXPECT_EQ(articleStock(c.article), stock[c.article]);
    }
    // Each entry reads delivery:article x pieces.
    EXPECT_EQ(deliveryLines(tillDatabaseName), "1:1x48 1:1x2 1:3x5 1:2x3 1:3x60");
    EXPECT_EQ(this->deliveries->TableLieferungArtikel.fieldByName("AT_BEZ").asString(), STRING("Wasser"));
    // A second quantity corrects the current line.
    this->enter("1");
    // The re-entered quantity replaces 10 packs of 6 with 1 pack, so 60 becomes 6.
    EXPECT_EQ(deliveryLines(tillDatabaseName), "1:1x48 1:1x2 1:3x5 1:2x3 1:3x6");
    EXPECT_EQ(deliveryDate(tillDatabaseName, 1), std::floor(Clock::nowDays()));
    EXPECT_TRUE(this->messages.messages().empty());

    this->articles->FormActivate();
    ASSERT_TRUE(this->articles->TableArtikel.locate("ID", {3}));
    // Base stock 10, plus 5, plus the corrected 6.
    EXPECT_EQ(this->articles->TableArtikel.fieldByName("SOLL_BESTAND").asInteger(), 10 + 5 + 6);
}

TYPED_TEST(Deliveries, BadEntriesChangeNothing) {
    // With an empty delivery open, blanks and quantities without a current article are ignored
    // silently.
    this->deliveries->TableLieferung.insert();
    // Enter alone, and a quantity before any article.
    for (const char* text : {"", "  ", "5", "s5"}) {
        this->enter(text);
        EXPECT_TRUE(this->deliveries->TableLieferungArtikel.isEmpty()) << text;
    }
    EXPECT_TRUE(this->messages.messages().empty());
    // Neither an article code nor a quantity of 1 to 999.
    for (const char* text : {"ABC", "0", "1000", "-3", "4711x", "s"}) {
        // Each of these raises the same error and clears the field.
        this->enter(text);
        EXPECT_TRUE(this->deliveries->EditNumbers->text().isEmpty()) << text;
    }
    EXPECT_EQ(this->messageTexts(), std::vector<std::string>(6, "Fehler: Artikel nicht gefunden"));
    EXPECT_EQ(this->messages.messages().back().icon, ui::MessageIcon::Error);
    EXPECT_EQ(deliveryLines(tillDatabaseName), "");
    // Enter through the keyboard.
    this->deliveries->EditNumbers->setText("4002");
    pressKey(this->deliveries->EditNumbers, Qt::Key_Return, "\r");
    this->deliveries->EditNumbers->setText("7");
    pressKey(this->deliveries->EditNumbers, Qt::Key_Return, "\r");
    EXPECT_EQ(deliveryLines(tillDatabaseName), "1:2x7");
}

TYPED_TEST(Deliveries, TheInventoryWritesEachDifferenceOnce) {
    this->deliveries->TableLieferung.insert(); // an ordinary delivery is current
    this->sell(1, 2, 5, 7.5);                  // Cola: -5
    setCount(1, 90);                           // Pils: 100 expected
    setCount(2, 3);
    setCount(3, 10);        // equal: nothing written
    // Pils was counted at 90 against 100 expected, then 4 were sold, so 96 are expected and -6 is
    // written. Wein matches its count and gets no line.
    this->sell(2, 1, 4, 8); // sold after counting: 96 expected
    this->articles->FormActivate();
    this->articles->transferInventory();
    EXPECT_EQ(deliveryLines(tillDatabaseName), "2I:2x8 2I:1x-6");
    const int counted[] = {0, 90, 3, 10};
    for (int article : {1, 2, 3})
        EXPECT_EQ(articleStock(article), counted[article]);
    // A transfer clears every count it wrote.
    EXPECT_EQ(this->countedArticles(), 0);
    ASSERT_TRUE(this->articles->TableArtikel.locate("ID", {1}));
    EXPECT_EQ(this->articles->TableArtikel.fieldByName("SOLL_BESTAND").asInteger(), 90);
    EXPECT_TRUE(this->articles->TableArtikel.fieldByName("IST_BESTAND").isNull());

    // Once more: nothing is counted any more.
    this->articles->transferInventory();
    // A second call finds no counts and appends nothing.
    EXPECT_EQ(deliveryLines(tillDatabaseName), "2I:2x8 2I:1x-6");

    // Later the same day the day's inventory delivery takes the lines, also
    // after the deliveries window has been opened afresh.
    this->deliveries->TableLieferung.close();
    this->deliveries->FormActivate();
    this->deliveries->TableLieferung.first();
    // Four hours later is still the same day, so the inventory delivery 2 is reused.
    this->setTime(this->startTime() + 4 * 3600); // 23:00
    // Wein is counted at 8 against 10, adding -2 to delivery 2.
    setCount(3, 8);
    this->articles->transferInventory();
    EXPECT_EQ(deliveryLines(tillDatabaseName), "2I:2x8 2I:1x-6 2I:3x-2");
    // The next day a new one starts.
    this->setTime(this->startTime() + 6 * 3600);
    setCount(3, 9);
    this->articles->transferInventory();
    EXPECT_EQ(deliveryLines(tillDatabaseName), "2I:2x8 2I:1x-6 2I:3x-2 3I:3x1");
    EXPECT_EQ(deliveryDate(tillDatabaseName, 3), std::floor(Clock::nowDays()));
    EXPECT_EQ(deliveryDate(tillDatabaseName, 2) + 1, deliveryDate(tillDatabaseName, 3));
    EXPECT_EQ(articleStock(3), 9);
    // The deliveries window shows the inventory delivery that took the lines.
    EXPECT_EQ(this->deliveries->TableLieferung.fieldByName("ID").asInteger(), 3);
    EXPECT_EQ(this->deliveries->TableLieferung.fieldByName("INVENTUR").asBoolean(), true);
    EXPECT_TRUE(this->deliveries->TableLieferung.fieldByName("INVENTUR").readOnly());
    EXPECT_EQ(this->deliveries->TableLieferungArtikel.recordCount(), 1);
    EXPECT_EQ(this->deliveries->TableLieferungArtikel.fieldByName("AT_BEZ").asString(), STRING("Wasser"));
}

TYPED_TEST(Deliveries, AFailedInventoryTransferLeavesEverythingAsItWas) {
    setCount(1, 90);
    setCount(2, 3);
    setCount(3, 11);
    this->articles->FormActivate();
    // Fails once the first article's line is written.
    db::DataSet& counted = this->rules->deliveries.QueryInventur;
    // Throws when the query scrolls on from the first counted article, after that article's line
    // is written. The transfer has to roll the line back.
    counted.beforeScroll = [](db::DataSet&) { throw db::DatabaseError("disk full"); };
    EXPECT_THROW(this->articles->transferInventory(), db::DatabaseError);
    EXPECT_EQ(deliveryLines(tillDatabaseName), "");
    EXPECT_EQ(scalar("testdb", "select count(*) from LIEFERUNG"), "0");
    // All three counts survive the rollback, ready for a retry.
    EXPECT_EQ(this->countedArticles(), 3);
    EXPECT_TRUE(this->deliveries->TableLieferung.isEmpty());
    EXPECT_TRUE(this->deliveries->TableLieferungArtikel.isEmpty());
    EXPECT_FALSE(this->till.inTransaction());

    counted.beforeScroll = nullptr;
    // With the hook removed, the same counts go into delivery 1, because no earlier delivery was
    // kept: -10 for 90 against 100, and +1 for 11 against 10.
    this->articles->transferInventory();
    EXPECT_EQ(deliveryLines(tillDatabaseName), "1I:2x3 1I:1x-10 1I:3x1");
}
