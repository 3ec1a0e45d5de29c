// The till's database rules, on both engines.
#include "apps/kasse/till/tests/engines.h"

#include "testsupport/clock.h"

#include "core/charset.h"

#include <string>

using namespace vesk;

// Each test runs once for every engine; the fixture adds nothing to TillTest.
template <typename Engine> class TillDatabase : public TillTest<Engine> {};
TYPED_TEST_SUITE(TillDatabase, engines::All, engines::Names);

TYPED_TEST(TillDatabase, NewRowsTakeTheNextIdWhileTheyAreEdited) {
    db::Table table;
    setUpTable(table, "TableArtikel", "ARTIKEL", "");
    keepTillRules(table);
    table.open();
    // The id is already set while the row is in insert state, before post: 1, 2, then 3.
    for (int expected : {1, 2, 3}) {
        table.insert();
        EXPECT_EQ(table.state(), db::dsInsert);
        EXPECT_EQ(table.fieldByName("ID").asInteger(), expected);
        table.fieldByName("BEZEICHNUNG").setAsString("Pils");
        table.post();
    }
    // The highest id is taken again once its row has gone.
    table.last();
    table.deleteRecord();
    table.insert();
    EXPECT_EQ(table.fieldByName("ID").asInteger(), 3);
    table.cancel();
    EXPECT_EQ(scalar("testdb", "select count(*) from ARTIKEL"), "2");
}

// Stock is BESTAND minus the quantities sold plus the quantities delivered, with a NULL BESTAND
// counting as 0. Article 1 gives 10 - (4 + 2) + 4 - 2 = 6. The inventory delivery's -2 is added
// like any other delivery, and an unknown article gives 0.
TYPED_TEST(TillDatabase, StockCountsSalesAndDeliveries) {
    exec("testdb",
         "insert into ARTIKEL (ID, BEZEICHNUNG, BESTAND) values (1, 'Pils', 10), (2, 'Cola', NULL), "
         "(3, 'Wasser', 5)");
    exec("testdb", "insert into MITARBEITER (ID, NAME) values (1, 'Kasse')");
    exec("testdb", "insert into VERKAUF (ID, DATUM, GESAMTPREIS, MITARBEITER) values "
                   "(1, '2024-05-01 20:00:00', 0, 1)");
    exec("testdb",
         "insert into VERKAUF_ARTIKEL (ID, VERKAUF, ARTIKEL, MENGE) values (1, 1, 1, 4), (2, 1, 1, 2), "
         "(3, 1, 2, 1)");
    exec("testdb",
         "insert into LIEFERUNG (ID, DATUM, INVENTUR) values (1, '2024-05-01', 0), (2, '2024-05-02', 1)");
    exec("testdb", "insert into LIEFERUNG_ARTIKEL (ID, LIEFERUNG, ARTIKEL, MENGE) values (1, 1, 1, 4), "
                   "(2, 2, 1, -2), (3, 1, 2, 3)");
    const struct {
        int article;
        int stock;
    } cases[] = {{1, 10 - 6 + 4 - 2}, {2, 0 - 1 + 3}, {3, 5}, {99, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(articleStock(c.article), c.stock) << c.article;
}

// The balance is KONTOSTAND (NULL counts as 0), minus BETRAG where the account is SOLL_KONTO, plus
// BETRAG where it is HABEN_KONTO, plus the account's sale totals. Account 1 gives 100 - 30 + 5.5 +
// 12.5 + 2.25 = 90.25, and account 2 gives 30 - 5.5 + 4 = 28.5.
TYPED_TEST(TillDatabase, BalanceCountsBookingsAndSales) {
    exec("testdb", "insert into MITARBEITER (ID, CODE, NAME, KONTOSTAND) values (1, '4711', 'Anna', 100), "
                   "(2, NULL, 'Kasse', NULL), (3, '4712', 'Bert', 7.25)");
    exec("testdb", "insert into BUCHUNG (ID, DATUM, SOLL_KONTO, HABEN_KONTO, BETRAG) values "
                   "(1, '2024-05-01 10:00:00', 1, 2, 30), (2, '2024-05-01 11:00:00', 2, 1, 5.5)");
    exec("testdb", "insert into VERKAUF (ID, DATUM, GESAMTPREIS, MITARBEITER) values "
                   "(1, '2024-05-01 20:00:00', 12.5, 1), (2, '2024-05-01 21:00:00', 2.25, 1), "
                   "(3, '2024-05-01 22:00:00', 4, 2)");
    const struct {
        int account;
        double balance;
    } cases[] = {{1, 100 - 30 + 5.5 + 12.5 + 2.25}, {2, 30 - 5.5 + 4}, {3, 7.25}, {99, 0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(accountBalance(c.account), c.balance) << c.account;
}

TYPED_TEST(TillDatabase, AccountsAreFoundByTheirExactCode) {
    exec("testdb",
         "insert into MITARBEITER (ID, CODE, NAME) values (1, '4711', 'Anna'), (3, '47110', 'Bert'), "
         "(4, '1', 'Inventur'), (7, '', 'Leer')");
    // With no NULL codes present, the empty code finds the row whose code is the empty string.
    EXPECT_EQ(findAccountId(""), 7);
    // Once the NULL-code rows 2 and 5 exist, the empty code finds id 2 rather than 7. Codes match
    // only exactly, so "471" finds nothing, and the quoted text is matched as a code and finds no
    // row.
    exec("testdb", "insert into MITARBEITER (ID, CODE, NAME) values (2, NULL, 'Kasse'), (5, NULL, 'Zweite')");
    const struct {
        const char* code;
        int id;
    } cases[] = {{"", 2}, {"4711", 1}, {"47110", 3}, {"471", -1}, {"1", 4}, {"x' or '1'='1", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(findAccountId(c.code), c.id) << c.code;
}

// saleIsOpen(done, date) is true only for an unfinished sale less than an hour old: 59 minutes is
// open, 61 is not, and a finished sale never is.
TYPED_TEST(TillDatabase, ASaleIsOpenForAnHourUntilItIsCompleted) {
    const std::time_t opened = vesk::test::localInstant(2024, 5, 1, 19);
    vesk::test::setClock(opened);
    const double now = Clock::nowDays();
    const double minute = 1.0 / 24 / 60;
    EXPECT_TRUE(saleIsOpen(false, now));
    EXPECT_TRUE(saleIsOpen(false, now - 59 * minute));
    EXPECT_FALSE(saleIsOpen(false, now - 61 * minute));
    EXPECT_FALSE(saleIsOpen(true, now));

    exec("testdb", "insert into MITARBEITER (ID, NAME) values (1, 'Kasse')");
    db::Table sales;
    setUpTable(sales, "TableVerkauf", "VERKAUF", "VERKAUF_DATUM_IDX");
    keepTillRules(sales);
    sales.open();
    // An empty table has no current sale, so it has no open sale.
    EXPECT_FALSE(isOpenSale(sales));
    sales.insert();
    sales.fieldByName("DATUM").setAsDateTime(now);
    sales.fieldByName("GESAMTPREIS").setAsFloat(0);
    sales.fieldByName("MITARBEITER").setAsInteger(1);
    sales.post();
    EXPECT_TRUE(isOpenSale(sales));
    // Moving the clock 61 minutes closes the same row without changing it.
    vesk::test::setClock(opened + 61 * 60);
    EXPECT_FALSE(isOpenSale(sales));
    vesk::test::setClock(opened);
    // Sets FERTIG back at the opening time, so the row is closed by being finished and not by its
    // age.
    sales.edit();
    sales.fieldByName("FERTIG").setAsBoolean(true);
    sales.post();
    EXPECT_FALSE(isOpenSale(sales));
}

// Every money field of a posted row is a whole number of cents; a finer
// amount is refused with its field's label and nothing is written.
TYPED_TEST(TillDatabase, AMoneyFieldFinerThanACentRefusesThePost) {
    db::Table table;
    setUpTable(table, "TableArtikel", "ARTIKEL", "");
    // The money fields carry display labels because a refusal names its field by label, not by
    // field name.
    table.addField("ID", db::ftInteger).setRequired(true);
    table.addField("BEZEICHNUNG", db::ftString, 255).setRequired(true);
    table.addField("EINKAUFSPREIS", db::ftCurrency).setDisplayLabel("EK");
    table.addField("VERKAUFSPREIS", db::ftCurrency).setDisplayLabel("VK");
    table.addField("PARTYPREIS", db::ftCurrency).setDisplayLabel("Partypreis");
    keepTillRules(table);
    table.beforePost = [](db::DataSet& record) { checkCents(record); };
    table.open();
    const struct {
        const char* field;
        double amount;
        const char* refused;
    } cases[] = {
        {"VERKAUFSPREIS", 2.675, "VK"},        {"VERKAUFSPREIS", 0.001, "VK"},
        {"VERKAUFSPREIS", -1.005, "VK"},       {"PARTYPREIS", 3.335, "Partypreis"},
        {"EINKAUFSPREIS", 1234567.891, "EK"},  {"EINKAUFSPREIS", 0.3 + 1e-5, "EK"},
        {"VERKAUFSPREIS", 0.1 + 0.2, nullptr}, {"VERKAUFSPREIS", 1.20000000000005, nullptr},
        {"PARTYPREIS", -2.5, nullptr},         {"EINKAUFSPREIS", 1234567.89, nullptr},
    };
    int stored = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.amount));
        table.insert();
        table.fieldByName("BEZEICHNUNG").setAsString("Pils");
        table.fieldByName(c.field).setAsCurrency(c.amount);
        if (c.refused) {
            try {
                table.post();
                ADD_FAILURE() << "posted";
            } catch (const LibraryException& error) {
                EXPECT_EQ(std::string(error.what()),
                          std::string(c.refused) + ": nur ganze Cent (höchstens zwei Nachkommastellen)"_ansi);
            }
            // Discards the refused insert so that the next case starts from browse state.
            table.cancel();
        } else {
            table.post();
            ++stored;
        }
        // Checked after every case: a refused post adds no row, so the count follows only the
        // accepted posts.
        EXPECT_EQ(scalar("testdb", "select count(*) from ARTIKEL"), std::to_string(stored));
    }
}
