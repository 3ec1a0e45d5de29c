#pragma once
// The deliveries window and the inventory transfer on one engine: include a
// backend header of the database layer's tests before this one.

#include "apps/kasse/tests/dataforms.h"
#include "apps/kasse/till/tests/tillrows.h"
#include "platform/db/errors.h"
#include "platform/ui/qtext.h"

#include <QLineEdit>

#include <cmath>

namespace {

void setCount(int article, int counted) {
    const std::string statement = "update ARTIKEL set IST_BESTAND = " + std::to_string(counted) +
                                  " where ID = " + std::to_string(article);
    exec("testdb", statement.c_str());
}

} // namespace

class Deliveries : public DataForms {
protected:
    void SetUp() override {
        DataForms::SetUp();
        if (HasFatalFailure()) return;
        deliveries->FormShow();
    }

    void enter(const char* text) {
        deliveries->EditNumbers->setText(text);
        deliveries->EditNumbersKeyPress('\r');
    }

    int countedArticles() {
        return std::stoi(scalar("testdb", "select count(*) from ARTIKEL where IST_BESTAND is not null"));
    }
};

TEST_F(Deliveries, ScannedArticlesTakePacksOrPieces) {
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
    int stock[] = {0, 100, 0, 10};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code + std::string(" ") + c.quantity);
        enter(c.code);
        EXPECT_TRUE(deliveries->EditNumbers->text().isEmpty());
        EXPECT_EQ(deliveries->TableLieferungArtikel.state(), db::dsInsert);
        enter(c.quantity);
        EXPECT_EQ(deliveries->TableLieferungArtikel.state(), db::dsBrowse);
        EXPECT_EQ(deliveries->TableLieferungArtikel.fieldByName("ARTIKEL").asInteger(), c.article);
        EXPECT_EQ(deliveries->TableLieferungArtikel.fieldByName("MENGE").asInteger(), c.pieces);
        stock[c.article] += c.pieces;
        EXPECT_EQ(articleStock(c.article), stock[c.article]);
    }
    EXPECT_EQ(deliveryLines(tillDatabaseName), "1:1x48 1:1x2 1:3x5 1:2x3 1:3x60");
    EXPECT_EQ(deliveries->TableLieferungArtikel.fieldByName("AT_BEZ").asString(), STRING("Wasser"));
    // A second quantity corrects the current line.
    enter("1");
    EXPECT_EQ(deliveryLines(tillDatabaseName), "1:1x48 1:1x2 1:3x5 1:2x3 1:3x6");
    EXPECT_EQ(deliveryDate(tillDatabaseName, 1), std::floor(Clock::nowDays()));
    EXPECT_TRUE(messages.messages().empty());

    articles->FormActivate();
    ASSERT_TRUE(articles->TableArtikel.locate("ID", {3}));
    EXPECT_EQ(articles->TableArtikel.fieldByName("SOLL_BESTAND").asInteger(), 10 + 5 + 6);
}

TEST_F(Deliveries, BadEntriesChangeNothing) {
    deliveries->TableLieferung.insert();
    // Enter alone, and a quantity before any article.
    for (const char* text : {"", "  ", "5", "s5"}) {
        enter(text);
        EXPECT_TRUE(deliveries->TableLieferungArtikel.isEmpty()) << text;
    }
    EXPECT_TRUE(messages.messages().empty());
    // Neither an article code nor a quantity of 1 to 999.
    for (const char* text : {"ABC", "0", "1000", "-3", "4711x", "s"}) {
        enter(text);
        EXPECT_TRUE(deliveries->EditNumbers->text().isEmpty()) << text;
    }
    EXPECT_EQ(messageTexts(), std::vector<std::string>(6, "Fehler: Artikel nicht gefunden"));
    EXPECT_EQ(messages.messages().back().icon, ui::MessageIcon::Error);
    EXPECT_EQ(deliveryLines(tillDatabaseName), "");
    // Enter through the keyboard.
    deliveries->EditNumbers->setText("4002");
    pressKey(deliveries->EditNumbers, Qt::Key_Return, "\r");
    deliveries->EditNumbers->setText("7");
    pressKey(deliveries->EditNumbers, Qt::Key_Return, "\r");
    EXPECT_EQ(deliveryLines(tillDatabaseName), "1:2x7");
}

TEST_F(Deliveries, TheInventoryWritesEachDifferenceOnce) {
    deliveries->TableLieferung.insert(); // an ordinary delivery is current
    sell(1, 2, 5, 7.5);                  // Cola: -5
    setCount(1, 90);                     // Pils: 100 expected
    setCount(2, 3);
    setCount(3, 10);  // equal: nothing written
    sell(2, 1, 4, 8); // sold after counting: 96 expected
    articles->FormActivate();
    articles->transferInventory();
    EXPECT_EQ(deliveryLines(tillDatabaseName), "2I:2x8 2I:1x-6");
    const int counted[] = {0, 90, 3, 10};
    for (int article : {1, 2, 3})
        EXPECT_EQ(articleStock(article), counted[article]);
    EXPECT_EQ(countedArticles(), 0);
    ASSERT_TRUE(articles->TableArtikel.locate("ID", {1}));
    EXPECT_EQ(articles->TableArtikel.fieldByName("SOLL_BESTAND").asInteger(), 90);
    EXPECT_TRUE(articles->TableArtikel.fieldByName("IST_BESTAND").isNull());

    // Once more: nothing is counted any more.
    articles->transferInventory();
    EXPECT_EQ(deliveryLines(tillDatabaseName), "2I:2x8 2I:1x-6");

    // Later the same day the day's inventory delivery takes the lines, also
    // after the deliveries window has been opened afresh.
    deliveries->TableLieferung.close();
    deliveries->FormActivate();
    deliveries->TableLieferung.first();
    setTime(startTime() + 4 * 3600); // 23:00
    setCount(3, 8);
    articles->transferInventory();
    EXPECT_EQ(deliveryLines(tillDatabaseName), "2I:2x8 2I:1x-6 2I:3x-2");
    // The next day a new one starts.
    setTime(startTime() + 6 * 3600);
    setCount(3, 9);
    articles->transferInventory();
    EXPECT_EQ(deliveryLines(tillDatabaseName), "2I:2x8 2I:1x-6 2I:3x-2 3I:3x1");
    EXPECT_EQ(deliveryDate(tillDatabaseName, 3), std::floor(Clock::nowDays()));
    EXPECT_EQ(deliveryDate(tillDatabaseName, 2) + 1, deliveryDate(tillDatabaseName, 3));
    EXPECT_EQ(articleStock(3), 9);
    // The deliveries window shows the inventory delivery that took the lines.
    EXPECT_EQ(deliveries->TableLieferung.fieldByName("ID").asInteger(), 3);
    EXPECT_EQ(deliveries->TableLieferung.fieldByName("INVENTUR").asBoolean(), true);
    EXPECT_TRUE(deliveries->TableLieferung.fieldByName("INVENTUR").readOnly());
    EXPECT_EQ(deliveries->TableLieferungArtikel.recordCount(), 1);
    EXPECT_EQ(deliveries->TableLieferungArtikel.fieldByName("AT_BEZ").asString(), STRING("Wasser"));
}

TEST_F(Deliveries, AFailedInventoryTransferLeavesEverythingAsItWas) {
    setCount(1, 90);
    setCount(2, 3);
    setCount(3, 11);
    articles->FormActivate();
    // Fails once the first article's line is written.
    db::DataSet& counted = rules->deliveries.QueryInventur;
    counted.beforeScroll = [](db::DataSet&) { throw db::DatabaseError("disk full"); };
    EXPECT_THROW(articles->transferInventory(), db::DatabaseError);
    EXPECT_EQ(deliveryLines(tillDatabaseName), "");
    EXPECT_EQ(scalar("testdb", "select count(*) from LIEFERUNG"), "0");
    EXPECT_EQ(countedArticles(), 3);
    EXPECT_TRUE(deliveries->TableLieferung.isEmpty());
    EXPECT_TRUE(deliveries->TableLieferungArtikel.isEmpty());
    EXPECT_FALSE(till.inTransaction());

    counted.beforeScroll = nullptr;
    articles->transferInventory();
    EXPECT_EQ(deliveryLines(tillDatabaseName), "1I:2x3 1I:1x-10 1I:3x1");
}
