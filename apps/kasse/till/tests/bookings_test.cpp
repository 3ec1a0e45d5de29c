// Bookings between accounts, who may make them and who learns of them, on both engines.
#include "apps/kasse/till/tests/engines.h"
#include "apps/kasse/till/tests/tillrows.h"

#include "apps/kasse/till/Accounts.h"
#include "apps/kasse/till/Apperror.h"
#include "apps/kasse/till/Bookings.h"
#include "core/charset.h"
#include "core/datetime.h"
#include "platform/db/errors.h"
#include "testsupport/clock.h"

#include <optional>
#include <string>
#include <vector>

using namespace vesk;

namespace {

// Every booking in id order: "id debit>credit amount".
std::string bookingsText() {
    // Amounts go through moneyText, so 0.1 + 0.2 is written as "0.30" and the text never depends
    // on the locale.
    db::Query query;
    query.setDatabaseName("testdb");
    query.setSQL("select ID, SOLL_KONTO, HABEN_KONTO, BETRAG from BUCHUNG order by ID");
    std::string text;
    for (query.open(); !query.eof(); query.next()) {
        if (!text.empty()) text += "; ";
        text += std::to_string(query.field(0).asInteger()) + " " +
                std::to_string(query.field(1).asInteger()) + ">" +
                std::to_string(query.field(2).asInteger()) + " " +
                moneyText(query.field(3).asFloat()).c_str();
    }
    return text;
}

// A trigger that refuses every booking, and its removal.
template <typename Engine> struct RefusedBooking;
// SQLite aborts the insert from inside the trigger body, while Postgres needs a function that
// raises and a trigger that runs it per row.
template <> struct RefusedBooking<engines::Sqlite> {
    static constexpr const char* create[] = {
        "create trigger refuse before insert on BUCHUNG begin select raise(abort, 'forced failure'); end"};
    static constexpr const char* drop = "drop trigger refuse";
};
template <> struct RefusedBooking<engines::Postgres> {
    static constexpr const char* create[] = {
        "create function refuse() returns trigger language plpgsql as "
        "$$ begin raise exception 'forced failure'; end $$",
        "create trigger refuse before insert on BUCHUNG for each row execute function refuse()"};
    // Postgres names the table when dropping a trigger; SQLite does not.
    static constexpr const char* drop = "drop trigger refuse on BUCHUNG";
};

} // namespace

template <typename Engine> class BookingsTest : public TillTest<Engine> {
protected:
    void SetUp() override {
        TillTest<Engine>::SetUp();
        if (this->HasFatalFailure()) return;
        // Anna works at the till; Bert's account is another user's.
        exec("testdb", "insert into MITARBEITER (ID, CODE, NAME, USERNAME, KONTOSTAND) values "
                       "(1, NULL, 'Kasse', NULL, 100), (2, '1', 'Inventur', NULL, NULL), "
                       "(3, '4711', 'Anna', 'Anna', 20), (4, '4712', 'Bert', 'bert', 0), "
                       "(5, '4713', 'Clubheim', '', 0)");
        exec("testdb", "insert into BUCHUNG (ID, DATUM, SOLL_KONTO, HABEN_KONTO, BETRAG) values "
                       "(7, '2024-04-01 10:00:00', 3, 1, 10)");
        user.osUserName = "anna";
        accounts = std::make_unique<till::Accounts>(this->till);
        bookings = std::make_unique<till::Bookings>(this->till, *accounts, user);
        // The fixture itself is the owner; told collects every id that is told.
        bookings->listen(this, [this](int id) { told.push_back(id); });
    }
    void TearDown() override {
        // bookings holds a reference to *accounts, so it is destroyed first.
        bookings.reset();
        accounts.reset();
        TillTest<Engine>::TearDown();
    }

    TillUser user;
    std::unique_ptr<till::Accounts> accounts;
    std::unique_ptr<till::Bookings> bookings;
    std::vector<int> told;
};
TYPED_TEST_SUITE(BookingsTest, engines::All, engines::Names);

TYPED_TEST(BookingsTest, ABookingMovesWholeCentsNowWithTheNextKey) {
    // The clock is set to 19:00 local time on 1 May 2024; DATUM below must equal it.
    vesk::test::setClock(vesk::test::localInstant(2024, 5, 1, 19));
    const double kasse = this->accounts->balance(1);
    const double clubheim = this->accounts->balance(5);
    EXPECT_EQ(this->bookings->addBooking(1, 5, 12.34), 8);
    // 0.1 + 0.2 is 0.30000000000000004 as a double and is still taken as whole cents.
    EXPECT_EQ(this->bookings->addBooking(2, 1, 0.1 + 0.2), 9);
    EXPECT_EQ(bookingsText(), "7 3>1 10.00; 8 1>5 12.34; 9 2>1 0.30");
    EXPECT_EQ(this->told, (std::vector<int>{8, 9}));
    // Kasse is the debit of booking 8 (-12.34) and the credit of booking 9 (+0.30).
    EXPECT_NEAR(this->accounts->balance(1), kasse - 12.34 + 0.3, 1e-9);
    EXPECT_NEAR(this->accounts->balance(5), clubheim + 12.34, 1e-9);

    db::Query dated;
    dated.setDatabaseName("testdb");
    dated.setSQL("select DATUM from BUCHUNG where ID = 8");
    dated.open();
    EXPECT_DOUBLE_EQ(dated.field(0).asDateTime(), Clock::nowDays());
}

// An amount finer than a cent is refused, not rounded, and nothing is booked.
TYPED_TEST(BookingsTest, AnAmountFinerThanACentIsRefused) {
    // -0.125 gets the cent message rather than the sign message, so the cent check comes before
    // the check that the amount is positive.
    for (const double amount : {12.344999, 0.005, 2.675, 0.001, 1e-7, 100.0001, -0.125}) {
        SCOPED_TRACE(amount);
        EXPECT_EQ(failureOf([&] { this->bookings->addBooking(1, 5, amount); }),
                  "Betrag: nur ganze Cent (höchstens zwei Nachkommastellen)"_ansi);
    }
    EXPECT_EQ(bookingsText(), "7 3>1 10.00");
    EXPECT_TRUE(this->told.empty());
}

// Bert's account is foreign to Anna whatever the letter case; an account
// without a user name, or with an empty one, is no one's.
TYPED_TEST(BookingsTest, OnlyTheAdministratorBooksOnAnotherUsersAccount) {
    // A user name "" makes Anna's account foreign (a non-empty name that differs), and "ANNA"
    // matches "Anna". Account 99 does not exist and belongs to no one. Clubheim's empty user name
    // is no one's, and a booking is visible exactly when its access check passes.
    const struct {
        bool admin;
        const char* user;
        int debit;
        int credit;
        const char* failure;
        bool visible;
    } cases[] = {
        {false, "anna", 4, 1, "Kein Zugriff auf das SOLL-Konto", false},
        {false, "anna", 1, 4, "Kein Zugriff auf das HABEN-Konto", false},
        {false, "anna", 4, 4, "Kein Zugriff auf das SOLL-Konto", false},
        {false, "anna", 3, 5, "", true},
        {false, "ANNA", 1, 3, "", true},
        {false, "bert", 1, 3, "Kein Zugriff auf das HABEN-Konto", false},
        {false, "bert", 4, 1, "", true},
        {false, "", 3, 1, "Kein Zugriff auf das SOLL-Konto", false},
        {false, "anna", 99, 1, "", true},
        {true, "carl", 4, 3, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + std::to_string(c.debit) + ">" + std::to_string(c.credit));
        this->user.adminMode = c.admin;
        this->user.osUserName = c.user;
        // Accounts keeps its answers about foreign accounts, so they are forgotten each time the
        // user changes.
        this->accounts->forgetForeignAccounts();
        EXPECT_EQ(failureOf([&] { this->bookings->checkAccess(c.debit, c.credit); }), c.failure);
        EXPECT_EQ(this->bookings->visible(c.debit, c.credit), c.visible);
        EXPECT_EQ(this->accounts->isForeignAccount(4, this->user), !c.admin && std::string(c.user) != "bert");
    }
    // An account not yet chosen belongs to no one.
    this->user = {false, "anna"};
    this->accounts->forgetForeignAccounts();
    // A debit not yet chosen passes, so the refusal is the credit's.
    EXPECT_EQ(failureOf([&] { this->bookings->checkAccess(std::nullopt, 4); }),
              "Kein Zugriff auf das HABEN-Konto");
    EXPECT_TRUE(this->bookings->visible(std::nullopt, std::nullopt));

    // A changed user name counts once the answers are forgotten.
    EXPECT_FALSE(this->accounts->isForeignAccount(3, this->user));
    exec("testdb", "update MITARBEITER set USERNAME = 'dora' where ID = 3");
    // The cached answer still holds until it is forgotten.
    EXPECT_FALSE(this->accounts->isForeignAccount(3, this->user));
    this->accounts->forgetForeignAccounts();
    EXPECT_TRUE(this->accounts->isForeignAccount(3, this->user));
}

TYPED_TEST(BookingsTest, ARefusedBookingWritesNothingAndTellsNoOne) {
    const struct {
        int debit;
        int credit;
        double amount;
        const char* failure;
    } refused[] = {
        {4, 1, 5, "Kein Zugriff auf das SOLL-Konto"},
        {1, 4, 5, "Kein Zugriff auf das HABEN-Konto"},
        {4, 4, 0, "Kein Zugriff auf das SOLL-Konto"},
        {1, 5, 0, "Der Betrag muss größer als 0 sein"_ansi},
        {1, 5, 0.004, "Betrag: nur ganze Cent (höchstens zwei Nachkommastellen)"_ansi},
        {1, 5, -2, "Der Betrag muss größer als 0 sein"_ansi},
        {5, 5, 0, "Der Betrag muss größer als 0 sein"_ansi},
        {5, 5, 1, "SOLL- und HABEN-Konto müssen verschieden sein"_ansi},
    };
    for (const auto& r : refused)
        EXPECT_EQ(failureOf([&] { this->bookings->addBooking(r.debit, r.credit, r.amount); }), r.failure)
            << r.debit << ">" << r.credit << " " << r.amount;

    using Refusal = RefusedBooking<TypeParam>;
    for (const char* statement : Refusal::create)
        exec(tillDatabaseName, statement);
    // The database error passes through unchanged; afterwards no row exists and no listener is
    // told.
    EXPECT_THROW(this->bookings->addBooking(1, 5, 1), db::DatabaseError);
    exec(tillDatabaseName, Refusal::drop);
    EXPECT_EQ(bookingsText(), "7 3>1 10.00");
    EXPECT_TRUE(this->told.empty());

    // The refused insert left no row, so the next key is 8 again.
    EXPECT_EQ(this->bookings->addBooking(1, 5, 1), 8);
    EXPECT_EQ(bookingsText(), "7 3>1 10.00; 8 1>5 1.00");
}

TYPED_TEST(BookingsTest, ListenersAreToldUntilTheirOwnerIsForgotten) {
    std::vector<int> other;
    const int owner = 0;
    this->bookings->listen(&owner, [&other](int id) { other.push_back(id); });
    this->bookings->addBooking(1, 5, 1);
    // changed() tells 0 to every listener.
    this->bookings->changed();
    // Only the listeners of &owner are removed; the fixture's own listener still gets 9.
    this->bookings->forget(&owner);
    this->bookings->addBooking(5, 1, 1);
    EXPECT_EQ(this->told, (std::vector<int>{8, 0, 9}));
    EXPECT_EQ(other, (std::vector<int>{8, 0}));
}
