// The figures that the articles and accounts windows compute, on each engine.

#include "apps/common/Config.h"
#include "apps/kasse/Artikelfrm.h"
#include "apps/kasse/Mitarbeiterfrm.h"
#include "apps/kasse/Tillforms.h"
#include "apps/kasse/tests/tillschema.h"
#include "apps/kasse/till/Till.h"
#include "apps/kasse/till/Tilldb.h"
#include "apps/kasse/till/tests/tillrows.h"
#include "core/datetime.h"
#include "platform/ui/fieldtext.h"
#include "platform/ui/tests/guitest.h"
#include "testsupport/clock.h"
#include "testsupport/db/engines.h"

#include <chrono>
#include <cmath>

using namespace vesk;

// Till tables on each engine, with a fixed clock and three accounts: 1 'Kasse' without a code or
// balance, 2 Anna with 100 and 3 Bert with 7.25.
template <typename Engine> class FormFigures : public TillTablesTest<Engine> {
protected:
    void SetUp() override {
        TillTablesTest<Engine>::SetUp();
        if (this->HasFatalFailure()) return;
        vesk::test::setClock(vesk::test::localInstant(2024, 5, 1, 19));
        exec("testdb",
             "insert into MITARBEITER (ID, CODE, NAME, KONTOSTAND) values (1, NULL, 'Kasse', NULL), "
             "(2, '4711', 'Anna', 100), (3, '4712', 'Bert', 7.25)");
    }
    void TearDown() override {
        Clock::reset();
        TillTablesTest<Engine>::TearDown();
    }

    // A sale started the given number of days before now.
    void sale(int id, double daysAgo, double total, int account) {
        // Fractional days are allowed: 0.5 is twelve hours before the fixed now.
        insertSale(tillDatabaseName, {id, Clock::nowDays() - daysAgo, total, account, {}, {}});
    }

    using TillTablesTest<Engine>::till;
};
TYPED_TEST_SUITE(FormFigures, engines::All, engines::Names);

TYPED_TEST(FormFigures, ArticlesShowStockSalesPerDayAndDaysLeft) {
    exec("testdb",
         "insert into ARTIKEL (ID, BEZEICHNUNG, BESTAND) values (1, 'Pils', 10), (2, 'Cola', NULL), "
         "(3, 'Wasser', 5), (4, 'Saft', 20)");
    this->sale(1, 3, 0, 1);
    this->sale(2, 1.5, 0, 1);
    this->sale(3, 0.5, 0, 1);
    exec("testdb",
         "insert into VERKAUF_ARTIKEL (ID, VERKAUF, ARTIKEL, MENGE) values (1, 1, 1, 4), (2, 2, 1, 2), "
         "(3, 3, 3, 2), (4, 1, 4, 7)");
    exec("testdb",
         "insert into LIEFERUNG (ID, DATUM, INVENTUR) values (1, '2024-04-01', 0), (2, '2024-04-20', 1)");
    exec("testdb", "insert into LIEFERUNG_ARTIKEL (ID, LIEFERUNG, ARTIKEL, MENGE) values (1, 1, 1, 5), "
                   "(2, 2, 1, -1), (3, 1, 2, 3)");
    const double now = Clock::nowDays();
    // Pils: 10 + 5 delivered − 1 at inventory − 6 sold = 8, and 6 sold over the 3 days since its
    // first sale is 2 a day, so 8 / 2 = 4 days left. Cola's missing stock counts as 0, plus 3
    // delivered. Wasser, first sold half a day ago, shows no rate yet. Saft: 20 − 7 = 13 at 7/3 a
    // day lasts 5.57 days, shown with a decimal comma and two places.
    const struct {
        int id;
        int stock;
        double perDay;
        double daysLeft;
        double firstSale; // 0: none
        const char* perDayText;
        const char* daysLeftText;
    } cases[] = {
        {1, 8, 2, 4, now - 3, "2", "4"},
        {2, 3, 0, 0, 0, "0", "0"},         // never sold
        {3, 3, 0, 0, now - 0.5, "0", "0"}, // first sold less than a day ago
        {4, 13, 7.0 / 3, 13 / (7.0 / 3), now - 3, "2,33", "5,57"},
    };
    till::Till rules(this->till);
    const TillForms alone;
    TArtikelForm form(rules.articles, rules.deliveries, alone);
    form.FormActivate();
    db::Table& articles = form.TableArtikel;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(articles.locate("ID", {c.id}));
        EXPECT_EQ(articles.fieldByName("SOLL_BESTAND").asInteger(), c.stock);
        EXPECT_NEAR(articles.fieldByName("VERKAUF").asFloat(), c.perDay, 1e-6);
        EXPECT_NEAR(articles.fieldByName("RESTZEIT").asFloat(), c.daysLeft, 1e-6);
        // The day of the first sale; empty when there was none.
        EXPECT_EQ(articles.fieldByName("START").asDateTime(), std::floor(c.firstSale));
        EXPECT_EQ(articles.fieldByName("START").isNull(), c.firstSale == 0);
        const int row = articles.activeRow();
        EXPECT_EQ(ui::displayText(articles.fieldByName("VERKAUF"),
                                  articles.rowValue(row, articles.fieldByName("VERKAUF"))),
                  STRING(c.perDayText));
        EXPECT_EQ(ui::displayText(articles.fieldByName("RESTZEIT"),
                                  articles.rowValue(row, articles.fieldByName("RESTZEIT"))),
                  STRING(c.daysLeftText));
        // articleStock gives the same stock as the window.
        EXPECT_EQ(articleStock(c.id), c.stock);
    }
}

TYPED_TEST(FormFigures, AccountBalancesCountBookingsAndSales) {
    // A booking takes its amount from the SOLL_KONTO account and adds it to the HABEN_KONTO
    // account, and a sale adds its total to its account: Anna has 100 − 30 + 5.5 − 0.75 + 12.5 +
    // 2.25. Kasse's missing balance counts as 0.
    exec("testdb", "insert into BUCHUNG (ID, DATUM, SOLL_KONTO, HABEN_KONTO, BETRAG) values "
                   "(1, '2024-04-01 10:00:00', 2, 1, 30), (2, '2024-04-01 11:00:00', 1, 2, 5.5), "
                   "(3, '2024-04-02 11:00:00', 2, 3, 0.75)");
    this->sale(1, 2, 12.5, 2);
    this->sale(2, 1, 2.25, 2);
    this->sale(3, 1, 4, 1);
    const struct {
        int id;
        const char* code;
        double balance;
    } cases[] = {
        {2, "4711", 100 - 30 - 0.75 + 5.5 + 12.5 + 2.25}, {1, "", 30 - 5.5 + 4}, {3, "4712", 7.25 + 0.75}};
    till::Till rules(this->till);
    const TillUser user;
    till::Bookings bookings(this->till, rules.accounts, user);
    TConfigDataModule settings;
    TMitarbeiterForm form(rules.accounts, bookings, user, settings);
    form.FormActivate();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        double creditLimit = 0;
        double balance = 0;
        STRING userName;
        // The balance must agree in three places: the value handed back, the END_KONTOSTAND field
        // and computeBalance.
        ASSERT_TRUE(form.findAccountById(c.id, creditLimit, balance, userName));
        EXPECT_NEAR(balance, c.balance, 1e-9);
        EXPECT_NEAR(form.TableMitarbeiter.fieldByName("END_KONTOSTAND").asFloat(), c.balance, 1e-9);
        EXPECT_NEAR(form.computeBalance(), c.balance, 1e-9);
        // Cleared, so the code lookup has to fill the balance itself.
        balance = 0;
        EXPECT_EQ(form.findAccountByCode(c.code, creditLimit, balance), c.id);
        EXPECT_NEAR(balance, c.balance, 1e-9);
        // The code lookup also leaves the table on that account.
        EXPECT_EQ(form.TableMitarbeiter.fieldByName("ID").asInteger(), c.id);
    }
}
