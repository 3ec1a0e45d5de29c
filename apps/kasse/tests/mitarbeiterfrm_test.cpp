/*
 * Tests the accounts window against a till database with five accounts: Kasse with no code,
 * Inventur, Anna, Bert and Carl. The fixture shows and activates the form in administrator mode,
 * and its helpers book sales, add accounts and read single values. The shown balance comes from
 * the grid row. The tests cover look-ups by id and by exact code, and how they relate to the sums
 * the grid read at activation. They also cover pending edits, deleting, hiding other users'
 * balances, assigning codes, opening as an MDI child, the grid's order after code look-ups, and
 * the EAN-8 button.
 */
#include "apps/kasse/Mitarbeiterfrm.h"
#include "apps/kasse/tests/tillforms.h"
#include "apps/kasse/till/Apperror.h"
#include "apps/kasse/till/Tilldb.h"
#include "apps/kasse/till/tests/tillrows.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/mdi.h"

#include <QApplication>
#include <QPushButton>

#include <functional>
#include <string>
#include <vector>

using namespace vesk;

namespace {

class AccountsWindow : public TillFormTest {
public:
    void SetUp() override {
        TillFormTest::SetUp();
        // Anna's row stores the user name "anna" while the OS user is "ANNA"; the foreign-account
        // test expects these to match.
        kasse->adminMode = true;
        kasse->osUserName = "ANNA";
        // The NULLs matter: look-ups report Bert's and Kasse's missing MAX_KREDIT as -1 and
        // Kasse's missing KONTOSTAND as 0. Carl has no user name, so his account is never foreign.
        sql("insert into MITARBEITER (ID, CODE, NAME, USERNAME, KONTOSTAND, MAX_KREDIT) values "
            "(1, NULL, 'Kasse', NULL, NULL, NULL), (2, '1', 'Inventur', NULL, NULL, NULL), "
            "(3, '20000035', 'Anna', 'anna', 10, 50), (4, '4712', 'Bert', 'bert', 0, NULL), "
            "(5, '99999999999', 'Carl', NULL, -2.5, 0)");
        form = std::make_unique<TMitarbeiterForm>(rules->accounts, *bookings, kasse->user, config);
        // FormShow comes before FormActivate, and activation opens the table and reads the sums
        // the grid shows.
        form->FormShow();
        form->FormActivate();
    }
    void TearDown() override {
        // The form is destroyed before the base fixture tears down, since it was built from the
        // fixture's rules, bookings, user and config.
        form.reset();
        TillFormTest::TearDown();
    }

    db::Table& accounts() { return form->TableMitarbeiter; }
    std::string name() { return accounts().fieldByName("NAME").asString().c_str(); }
    // Books a sale of the total to the account, dated today, with the last two columns left empty.
    void sale(int id, double total, int account) {
        insertSale(tillDatabaseName, {id, Clock::nowDays(), total, account, std::nullopt, std::nullopt});
    }
    void account(int id, double initial) {
        db::Query insert;
        insert.setDatabaseName(tillDatabaseName);
        insert.setSQL(
            "insert into MITARBEITER (ID, CODE, NAME, KONTOSTAND) values (:id, :code, 'Probe', :initial)");
        insert.paramByName("id").setAsInteger(id);
        insert.paramByName("code").setAsString(("c" + std::to_string(id)).c_str());
        insert.paramByName("initial").setAsFloat(initial);
        insert.execSQL();
    }
    // The column is pasted into the SQL as given, so it may also be an expression such as
    // count(*).
    std::string valueOf(const char* column, int id) {
        return value(
            ("select " + std::string(column) + " from MITARBEITER where ID = " + std::to_string(id)).c_str());
    }
    // The shown balance of an account, "" when it is empty.
    std::string shownBalance(int id) {
        // EXPECT rather than ASSERT: a missing row is reported, but the method still reads the
        // current record.
        EXPECT_TRUE(accounts().locate("ID", {id}));
        return accounts().fieldByName("END_KONTOSTAND").asString().c_str();
    }

    std::unique_ptr<TMitarbeiterForm> form;
};

} // namespace

TEST_F(AccountsWindow, FindsAccountsByIdAndByExactCode) {
    sale(1, 12.5, 3);
    // Anna's balance is 10 plus the 12.5 sale, so 22.5. A miss (id 99) leaves every out-value at
    // its starting 7 or "untouched".
    const struct {
        int id;
        bool found;
        double creditLimit;
        double balance;
        const char* userName;
    } byId[] = {{3, true, 50, 22.5, "anna"},
                {4, true, -1, 0, "bert"},
                {5, true, 0, -2.5, ""},
                {99, false, 7, 7, "untouched"}};
    for (const auto& c : byId) {
        double creditLimit = 7;
        double balance = 7;
        STRING userName = "untouched";
        EXPECT_EQ(form->findAccountById(c.id, creditLimit, balance, userName), c.found) << c.id;
        EXPECT_DOUBLE_EQ(creditLimit, c.creditLimit) << c.id;
        EXPECT_DOUBLE_EQ(balance, c.balance) << c.id;
        EXPECT_EQ(userName, STRING(c.userName)) << c.id;
        if (c.found) {
            EXPECT_EQ(accounts().fieldByName("ID").asInteger(), c.id);
        }
    }

    // Only exact codes match. A miss returns -1 and keeps the out-values, but the cursor stops at
    // the next code in code order: "4711" lands on Bert's "4712", and "2000003" on Anna's
    // "20000035".
    const struct {
        const char* code;
        int id;
        double creditLimit;
        double balance;
        const char* current; // the account the grid then shows
    } byCode[] = {{"20000035", 3, 50, 22.5, "Anna"},   {"4712", 4, -1, 0, "Bert"},
                  {"99999999999", 5, 0, -2.5, "Carl"}, {"", 1, -1, 0, "Kasse"},
                  {"4711", -1, 7, 7, "Bert"},          {"2000003", -1, 7, 7, "Anna"}};
    for (const auto& c : byCode) {
        double creditLimit = 7;
        double balance = 7;
        EXPECT_EQ(form->findAccountByCode(c.code, creditLimit, balance), c.id) << c.code;
        EXPECT_DOUBLE_EQ(creditLimit, c.creditLimit) << c.code;
        EXPECT_DOUBLE_EQ(balance, c.balance) << c.code;
        EXPECT_EQ(name(), c.current) << c.code;
    }
    // Code look-ups switch the table to MA_CODE_IDX. Activation restores MA_NAME_IDX and starts on
    // Anna, the first name in that order.
    EXPECT_EQ(accounts().indexName(), STRING("MA_CODE_IDX"));
    form->FormActivate();
    EXPECT_EQ(accounts().indexName(), STRING("MA_NAME_IDX"));
    EXPECT_EQ(name(), "Anna");
}

// The window shows the sums it read when it was activated; a look-up for a
// credit check counts every sale up to the moment it is made.
TEST_F(AccountsWindow, LookUpsGiveTheBalanceOfTheMoment) {
    // Anna starts at 10. With 12.5 booked the look-up reports 22.5, and with another 30 it reports
    // 52.5. The grid and computeBalance keep 10 until the next activation.
    EXPECT_EQ(shownBalance(3), "10");
    sale(1, 12.5, 3);
    double creditLimit = 0;
    double balance = 0;
    STRING userName;
    ASSERT_TRUE(form->findAccountById(3, creditLimit, balance, userName));
    EXPECT_DOUBLE_EQ(balance, 22.5);
    sale(2, 30, 3);
    EXPECT_EQ(form->findAccountByCode("20000035", creditLimit, balance), 3);
    EXPECT_DOUBLE_EQ(balance, 52.5);
    EXPECT_EQ(shownBalance(3), "10");
    EXPECT_DOUBLE_EQ(form->computeBalance(), 10);

    form->FormActivate();
    EXPECT_EQ(shownBalance(3), "52.5");
    EXPECT_DOUBLE_EQ(form->computeBalance(), 52.5);
}

TEST_F(AccountsWindow, LookUpsLeaveAPendingEditAlone) {
    struct PendingEdit {
        const char* name;
        std::function<void(db::Table&)> start;
        const char* field;
        const char* typed;
    };
    const std::vector<PendingEdit> edits = {
        {"credit limit changed",
         [](db::Table& t) {
             t.locate("ID", {3});
             t.edit();
         },
         "MAX_KREDIT", "99"},
        {"new account", [](db::Table& t) { t.insert(); }, "NAME", "Dora"},
    };
    for (const PendingEdit& e : edits) {
        SCOPED_TRACE(e.name);
        e.start(accounts());
        // The dataset state is saved so the test can check that look-ups and activation neither
        // post nor cancel the edit.
        const db::DataSetState state = accounts().state();
        accounts().fieldByName(e.field).setAsString(e.typed);

        double creditLimit = 0;
        double balance = 0;
        STRING userName;
        EXPECT_TRUE(form->findAccountById(3, creditLimit, balance, userName));
        EXPECT_DOUBLE_EQ(creditLimit, 50);
        EXPECT_EQ(form->findAccountByCode("4712", creditLimit, balance), 4);
        EXPECT_DOUBLE_EQ(creditLimit, -1);
        EXPECT_EQ(form->findAccountByCode("4711", creditLimit, balance), -1);
        // Administrator mode is dropped only around this call, without reactivating, so the table
        // stays in its edit state.
        kasse->adminMode = false;
        EXPECT_TRUE(form->isForeignAccount(4));
        kasse->adminMode = true;
        form->FormActivate();

        EXPECT_EQ(accounts().state(), state);
        EXPECT_EQ(accounts().fieldByName(e.field).asString(), STRING(e.typed));
        // Cancelling restores the table for the next case. The count of 5 and the limit of 50
        // below show that nothing was posted.
        accounts().cancel();
    }
    EXPECT_EQ(value("select count(*) from MITARBEITER"), "5");
    EXPECT_EQ(value("select MAX_KREDIT from MITARBEITER where ID = 3"), "50");
}

TEST_F(AccountsWindow, OnlyAnAccountWithoutBalanceCanBeDeleted) {
    const struct {
        double initial;
        double sale; // made after the window read its sums
        bool deleted;
    } cases[] = {{0, 0, true},      {0.004, 0, true}, {0.1 + 0.2 - 0.3, 0, true}, {0.01, 0, false},
                 {-0.01, 0, false}, {0, 0.5, false},  {-0.5, 0.5, true}};
    int id = 10;
    for (const auto& c : cases) {
        ++id;
        SCOPED_TRACE(id);
        account(id, c.initial);
        form->FormActivate();
        ASSERT_TRUE(accounts().locate("ID", {id}));
        // The sale goes to the new account itself, whose id doubles as the account number.
        if (c.sale != 0) sale(id, c.sale, id);
        try {
            accounts().deleteRecord();
            EXPECT_TRUE(c.deleted);
        } catch (const ApplicationError& error) {
            EXPECT_FALSE(c.deleted);
            EXPECT_STREQ(error.what(), "Konto nicht ausgeglichen!");
        }
        EXPECT_EQ(valueOf("count(*)", id), c.deleted ? "0" : "1");
    }
}

TEST_F(AccountsWindow, OtherUsersAccountsShowNoBalanceOutsideAdministratorMode) {
    const struct {
        bool admin;
        const char* user;
        bool anna; // whether Anna's account (user name "anna") is foreign
        bool bert;
    } cases[] = {{false, "ANNA", false, true},
                 {false, "bert", true, false},
                 {false, "", true, true},
                 {true, "carl", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        kasse->adminMode = c.admin;
        kasse->osUserName = c.user;
        form->FormShow();
        form->FormActivate();
        EXPECT_EQ(accounts().canModify(), c.admin);
        EXPECT_EQ(accounts().fieldByName("KONTOSTAND").visible(), c.admin);
        EXPECT_EQ(form->isForeignAccount(3), c.anna);
        EXPECT_EQ(form->isForeignAccount(4), c.bert);
        EXPECT_FALSE(form->isForeignAccount(5));
        EXPECT_FALSE(form->isForeignAccount(99));
        // A foreign account's balance field shows empty, not its value.
        EXPECT_EQ(shownBalance(3), c.anna ? "" : "10");
        EXPECT_EQ(shownBalance(4), c.bert ? "" : "0");
        EXPECT_EQ(shownBalance(5), "-2.5");
        // Credit checks still see the balance of a foreign account.
        double creditLimit = 0;
        double balance = 0;
        EXPECT_EQ(form->findAccountByCode("20000035", creditLimit, balance), 3);
        EXPECT_DOUBLE_EQ(balance, 10);
    }

    // The answers are kept until the table opens again.
    kasse->adminMode = false;
    kasse->osUserName = "anna";
    form->FormActivate();
    EXPECT_FALSE(form->isForeignAccount(3));
    // The row is changed behind the form; only the activation after it reloads the foreign-account
    // answers.
    sql("update MITARBEITER set USERNAME = 'dora' where ID = 3");
    EXPECT_FALSE(form->isForeignAccount(3));
    form->FormActivate();
    EXPECT_TRUE(form->isForeignAccount(3));
}

// The empty code finds Kasse: every other account posted at the till has a
// code, one left empty becomes the account's member card code.
TEST_F(AccountsWindow, EveryAccountButKasseGetsACode) {
    const struct {
        const char* name;
        std::function<void(db::Table&)> change;
        int id;
        const char* code;
    } cases[] = {
        {"new without code", [](db::Table& t) { t.insert(); }, 6, "20000066"},
        {"new with code",
         [](db::Table& t) {
             t.insert();
             t.fieldByName("CODE").setAsString("777");
         },
         7, "777"},
        {"code cleared",
         [](db::Table& t) {
             t.locate("ID", {4});
             t.edit();
             t.fieldByName("CODE").clear();
         },
         4, "20000042"},
        {"Kasse renamed",
         [](db::Table& t) {
             t.locate("ID", {1});
             t.edit();
         },
         1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change(accounts());
        accounts().fieldByName("NAME").setAsString(c.name);
        accounts().post();
        EXPECT_EQ(valueOf("CODE", c.id), c.code);
        EXPECT_EQ(valueOf("NAME", c.id), c.name);
    }

    // Creating "4800" gives the next free id, 8, with a zero balance. An empty code finds Kasse
    // while it exists; once it is deleted, a new empty-code account (id 9) is made, and there is
    // still only one.
    EXPECT_EQ(form->findOrCreateAccount("4800", "Emil"), 8);
    EXPECT_DOUBLE_EQ(accountBalance(8), 0);
    EXPECT_EQ(value("select CODE from MITARBEITER where ID = 8"), "4800");
    EXPECT_EQ(form->findOrCreateAccount("", "Kasse"), 1);
    sql("delete from MITARBEITER where ID = 1");
    EXPECT_EQ(form->findOrCreateAccount("", "Kasse"), 9);
    EXPECT_EQ(value("select count(*) from MITARBEITER where CODE is null or CODE = ''"), "1");
    EXPECT_EQ(findAccountId(""), 9);
}

// As an MDI child of the main window the accounts window opens on activation,
// read-only outside administrator mode.
TEST_F(AccountsWindow, TheMdiChildOpensReadOnlyForUsers) {
    kasse->adminMode = false;
    ui::MdiArea area;
    area.show();
    auto* window = new TMitarbeiterForm(rules->accounts, *bookings, kasse->user, config);
    area.addChild(window);
    area.addChild(new QWidget);
    // Bringing the window to the front activates it, and activation opens the table, read-only
    // here since administrator mode is off.
    area.bringToFront(window);
    ASSERT_TRUE(window->TableMitarbeiter.active());
    EXPECT_FALSE(window->TableMitarbeiter.canModify());
    EXPECT_FALSE(window->TableMitarbeiter.fieldByName("KONTOSTAND").visible());
    EXPECT_EQ(window->TableMitarbeiter.fieldByName("NAME").asString(), STRING("Anna"));
}

// The evening that showed "Kasse" twice and no "Thekendienst": while the
// accounts window was behind the sales window, the sales window looked up
// accounts by code (which puts the table in code order), an account was made
// and sales were booked. Shown again, the grid lists every account once, in
// the table's order, as a fresh query does.
TEST_F(AccountsWindow, AfterAnEveningOfSalesTheGridListsEveryAccountOnce) {
    ui::DBGrid& grid = *form->DBGridMitarbeiter;
    form->resize(800, 600);
    form->show();
    // Processing events lets the grid fill before the window is hidden behind the sales work.
    QApplication::processEvents();
    form->hide();

    double creditLimit = 0;
    double balance = 0;
    // This code look-up leaves the table in code order while the window is hidden.
    ASSERT_EQ(form->findAccountByCode("20000035", creditLimit, balance), 3);
    sale(1, 12.5, 3);
    db::Query insert;
    insert.setDatabaseName(tillDatabaseName);
    insert.setSQL("insert into MITARBEITER (ID, CODE, NAME) values (6, '2', 'Thekendienst')");
    insert.execSQL();
    sale(2, 3.4, 3);
    ASSERT_EQ(form->findAccountByCode("4712", creditLimit, balance), 4);

    form->show();
    QApplication::processEvents();
    int nameColumn = -1;
    for (int column = 0; column < grid.model()->columnCount(); ++column)
        if (grid.columnField(column)->fieldName() == "NAME") nameColumn = column;
    ASSERT_GE(nameColumn, 0);
    std::vector<std::string> shown;
    for (int row = 0; row < grid.model()->rowCount(); ++row)
        shown.push_back(grid.model()->index(row, nameColumn).data().toString().toStdString());
    // The expected list is in code order, with the empty code first: Kasse, "1", "2", "20000035",
    // "4712", "99999999999". That is why Thekendienst sits between Inventur and Anna.
    EXPECT_EQ(shown, (std::vector<std::string>{"Kasse", "Inventur", "Thekendienst", "Anna", "Bert", "Carl"}));
}

// Bert's code is no EAN-8: the button makes one only where accounts can be changed.
TEST_F(AccountsWindow, TheEan8ButtonOnlyWorksInAdministratorMode) {
    // The sequence true, false, true checks that each FormShow sets the button's state in both
    // directions.
    for (const bool admin : {true, false, true}) {
        kasse->adminMode = admin;
        form->FormShow();
        ASSERT_TRUE(accounts().locate("ID", {4}));
        EXPECT_EQ(form->ButtonCreateEAN8->isEnabled(), admin) << admin;
    }
    kasse->adminMode = false;
    form->FormShow();
    ASSERT_TRUE(accounts().locate("ID", {4}));
    // Clicking while the button is disabled changes neither Bert's code nor the messages.
    form->ButtonCreateEAN8->click();
    EXPECT_EQ(value("select CODE from MITARBEITER where ID = 4"), "4712");
    EXPECT_TRUE(messages.messages().empty());
}
