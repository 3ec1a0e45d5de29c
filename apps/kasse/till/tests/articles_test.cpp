// Articles and accounts as a sale and a delivery look them up, on both engines.
#include "apps/kasse/till/tests/engines.h"

#include "apps/kasse/till/Accounts.h"
#include "apps/kasse/till/Articles.h"
#include "apps/kasse/till/Rules.h"

using namespace vesk;

template <typename Engine> class LookUps : public TillTest<Engine> {
protected:
    // Returns early when the base setup failed fatally, so no rows are inserted into a database
    // that may not exist.
    void SetUp() override {
        TillTest<Engine>::SetUp();
        if (this->HasFatalFailure()) return;
        // Cola has NULL for party price, stock and unit, and Wasser has 0 for party price and
        // unit: the cases below show both NULL and 0 falling back.
        exec("testdb",
             "insert into ARTIKEL (ID, BEZEICHNUNG, VERKAUFSPREIS, PARTYPREIS, BESTAND, EINHEIT) values "
             "(1, 'Pils', 2.5, 2, 100, 24), (2, 'Cola', 1.5, NULL, NULL, NULL), (3, 'Wasser', 1, 0, 10, 0)");
        // Code '4009' points to article 9, which does not exist, so it must not be found.
        exec("testdb", "insert into ARTIKEL_CODE (ID, CODE, ARTIKEL) values (1, '4001', 1), (2, '4002', 2), "
                       "(3, '40012', 1), (4, '4009', 9)");
        exec("testdb", "insert into MITARBEITER (ID, CODE, NAME, USERNAME, KONTOSTAND, MAX_KREDIT) values "
                       "(1, NULL, 'Kasse', NULL, 100, NULL), (3, '4711', 'Anna', 'anna', 20, 50), "
                       "(4, '4712', 'Bert', NULL, 0, 0)");
    }
};
TYPED_TEST_SUITE(LookUps, engines::All, engines::Names);

TYPED_TEST(LookUps, ArticlesAreFoundByCodeWithTheirPriceUnitAndStock) {
    till::Articles articles(this->till);
    const struct {
        const char* code;
        int article;
    } codes[] = {{"4001", 1}, {"40012", 1}, {"4002", 2}, {"400", -1}, {"4009", -1}, {"x' or '1'='1", -1}};
    for (const auto& c : codes)
        EXPECT_EQ(articles.findByCode(c.code), c.article) << c.code;
    const struct {
        int article;
        double price;
        double partyPrice;
        int packUnit;
        int stock;
    } figures[] = {{1, 2.5, 2, 24, 100}, {2, 1.5, 1.5, 1, 0}, {3, 1, 1, 1, 10}, {99, 0, 0, 1, 0}};
    for (const auto& f : figures) {
        EXPECT_DOUBLE_EQ(articles.price(f.article, false), f.price) << f.article;
        EXPECT_DOUBLE_EQ(articles.price(f.article, true), f.partyPrice) << f.article;
        EXPECT_EQ(articles.packUnit(f.article), f.packUnit) << f.article;
        EXPECT_EQ(articles.stock(f.article), f.stock) << f.article;
    }
}

TYPED_TEST(LookUps, AccountsAreFoundWithTheirLimitAndBalance) {
    till::Accounts accounts(this->till);
    const struct {
        const char* code;
        int id;
        double creditLimit;
        const char* userName;
    } cases[] = {{"", 1, till::noCreditLimit, ""}, {"4711", 3, 50, "anna"}, {"4712", 4, 0, ""}};
    for (const auto& c : cases) {
        const std::optional<till::Account> account = accounts.findByCode(c.code);
        ASSERT_TRUE(account) << c.code;
        EXPECT_EQ(account->id, c.id);
        EXPECT_DOUBLE_EQ(account->creditLimit, c.creditLimit) << c.code;
        EXPECT_STREQ(account->userName.c_str(), c.userName) << c.code;
    }
    // "471" is a prefix of Anna's code but matches no account.
    EXPECT_FALSE(accounts.findByCode("471"));
    EXPECT_FALSE(accounts.findById(99));
    exec("testdb", "insert into VERKAUF (ID, DATUM, GESAMTPREIS, MITARBEITER) values (1, '2024-05-01 "
                   "20:00:00', 7.5, 3)");
    // 20 of KONTOSTAND plus the 7.5 total of her sale.
    EXPECT_DOUBLE_EQ(accounts.balance(3), 27.5);
}

TYPED_TEST(LookUps, AMissingAccountIsMadeOnceAndTold) {
    till::Accounts accounts(this->till);
    int told = 0;
    accounts.onCreated = [&told] { ++told; };
    // Kasse exists with the empty code, so it is found and onCreated is not called.
    EXPECT_EQ(accounts.findOrCreate("", "Kasse"), 1);
    EXPECT_EQ(told, 0);
    const int inventur = accounts.findOrCreate("1", "Inventur");
    // The new account takes the largest ID, 4, plus 1.
    EXPECT_EQ(inventur, 5);
    // The second call finds the row just made, so told stays at 1.
    EXPECT_EQ(accounts.findOrCreate("1", "Inventur"), inventur);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(scalar("testdb", "select NAME from MITARBEITER where CODE = '1'"), "Inventur");
}
