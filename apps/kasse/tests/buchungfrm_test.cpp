// The bookings window, on each engine.

#include "apps/kasse/tests/dataforms.h"
#include "apps/kasse/till/Apperror.h"
#include "apps/kasse/till/tests/tillrows.h"
#include "core/charset.h"

#include <cmath>

using vesk::operator""_ansi;

namespace {

// The ids of the bookings the window shows, in its order.
std::vector<int> shownBookings(db::Table& table) {
    std::vector<int> ids;
    for (table.first(); !table.eof(); table.next())
        ids.push_back(table.fieldByName("ID").asInteger());
    return ids;
}

} // namespace

template <typename Engine> class Bookings : public DataForms<Engine> {
protected:
    void SetUp() override {
        DataForms<Engine>::SetUp();
        if (this->HasFatalFailure()) return;
        // Anna's own, Bert's, the club's, and one between Anna and Bert.
        exec("testdb", "insert into BUCHUNG (ID, DATUM, SOLL_KONTO, HABEN_KONTO, BETRAG) values "
                       "(1, '2024-04-01 10:00:00.000', 3, 1, 10), (2, '2024-04-02 10:00:00.000', 4, 1, 5), "
                       "(3, '2024-04-03 10:00:00.000', 1, 5, 2.5), (4, '2024-04-04 10:00:00.000', 3, 4, 1)");
        this->accounts->FormActivate();
    }

    int bookingCount() { return std::stoi(scalar("testdb", "select count(*) from BUCHUNG")); }

    // A booking typed into the grid and posted: the failure's text, "" when it
    // was posted. A refused booking stays in the grid to be put right.
    std::string typeBooking(int debit, int credit, double amount) {
        db::Table& table = this->bookings->TableBuchung;
        table.insert();
        table.fieldByName("SOLL_KONTO").setAsInteger(debit);
        table.fieldByName("HABEN_KONTO").setAsInteger(credit);
        table.fieldByName("BETRAG").setAsCurrency(amount);
        const std::string failure = failureOf([&] { table.post(); });
        if (!failure.empty()) {
            EXPECT_EQ(table.state(), db::dsInsert) << failure;
            table.cancel();
        }
        return failure;
    }
};
TYPED_TEST_SUITE(Bookings, engines::All, engines::Names);

TYPED_TEST(Bookings, UsersSeeOnlyBookingsBetweenAccountsOfNoOtherUser) {
    this->bookings->FormActivate();
    EXPECT_EQ(shownBookings(this->bookings->TableBuchung), (std::vector<int>{1, 3}));
    this->bookings->TableBuchung.last();
    EXPECT_EQ(this->bookings->TableBuchung.fieldByName("SOLL_KONTO_BEZ").asString(), STRING("Kasse"));
    EXPECT_EQ(this->bookings->TableBuchung.fieldByName("HABEN_KONTO_BEZ").asString(), STRING("Clubheim"));
    this->kasse->adminMode = true;
    this->bookings->FormActivate();
    EXPECT_EQ(this->bookings->TableBuchung.fieldByName("ID").asInteger(), 4); // the newest is current
    EXPECT_EQ(shownBookings(this->bookings->TableBuchung), (std::vector<int>{1, 2, 3, 4}));
}

TYPED_TEST(Bookings, ForeignAccountsCannotBeBookedOn) {
    this->bookings->FormActivate();
    const double before = accountBalance(4);
    const struct {
        int debit;
        int credit;
        const char* failure;
    } cases[] = {
        {4, 1, "Kein Zugriff auf das SOLL-Konto"},
        {1, 4, "Kein Zugriff auf das HABEN-Konto"},
        {4, 4, "Kein Zugriff auf das SOLL-Konto"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(this->typeBooking(c.debit, c.credit, 3), c.failure);
    EXPECT_EQ(this->bookingCount(), 4);
    EXPECT_EQ(accountBalance(4), before);

    // Already the edit of a foreign booking fails, and so does its deletion.
    this->bookings->TableBuchung.setFiltered(false);
    ASSERT_TRUE(this->bookings->TableBuchung.locate("ID", {2}));
    EXPECT_EQ(failureOf([&] { this->bookings->TableBuchung.edit(); }), "Kein Zugriff auf das SOLL-Konto");
    EXPECT_EQ(this->bookings->TableBuchung.state(), db::dsBrowse);
    ASSERT_TRUE(this->bookings->TableBuchung.locate("ID", {4}));
    EXPECT_EQ(failureOf([&] { this->bookings->TableBuchung.deleteRecord(); }),
              "Kein Zugriff auf das HABEN-Konto");
    EXPECT_EQ(this->bookingCount(), 4);

    // The user name counts without regard to case; the administrator books on every account.
    EXPECT_EQ(this->typeBooking(3, 5, 1), "");
    this->kasse->adminMode = true;
    EXPECT_EQ(this->typeBooking(4, 1, 1), "");
    EXPECT_EQ(this->bookingCount(), 6);
}

TYPED_TEST(Bookings, ABookingMovesWholeCentsBetweenTwoAccounts) {
    this->bookings->FormActivate();
    const double kasse = accountBalance(1), clubheim = accountBalance(5);
    ASSERT_DOUBLE_EQ(
        this->accounts->TableMitarbeiter.locate("ID", {5}) ? this->accounts->computeBalance() : -1, clubheim);
    ASSERT_EQ(this->typeBooking(1, 5, 12.34), "");
    EXPECT_EQ(this->bookings->TableBuchung.fieldByName("BETRAG").asCurrency(), 12.34);
    EXPECT_NEAR(accountBalance(1), kasse - 12.34, 1e-9);
    EXPECT_NEAR(accountBalance(5), clubheim + 12.34, 1e-9);
    EXPECT_DOUBLE_EQ(this->bookings->TableBuchung.fieldByName("DATUM").asDateTime(), Clock::nowDays());
    EXPECT_EQ(this->bookings->TableBuchung.fieldByName("ID").asInteger(), 5);
    // The accounts window reads its sums again.
    ASSERT_TRUE(this->accounts->TableMitarbeiter.locate("ID", {5}));
    EXPECT_NEAR(this->accounts->computeBalance(), clubheim + 12.34, 1e-9);

    const struct {
        int debit;
        int credit;
        double amount;
        const char* failure;
    } refused[] = {
        {1, 5, 0, "Der Betrag muss größer als 0 sein"_ansi},
        {1, 5, 0.004, "Betrag: nur ganze Cent (höchstens zwei Nachkommastellen)"_ansi},
        {1, 5, 12.344999, "Betrag: nur ganze Cent (höchstens zwei Nachkommastellen)"_ansi},
        {1, 5, -2, "Der Betrag muss größer als 0 sein"_ansi},
        {5, 5, 1, "SOLL- und HABEN-Konto müssen verschieden sein"_ansi},
    };
    for (const auto& r : refused)
        EXPECT_EQ(this->typeBooking(r.debit, r.credit, r.amount), r.failure) << r.amount;
    EXPECT_EQ(this->bookingCount(), 5);
    EXPECT_NEAR(accountBalance(5), clubheim + 12.34, 1e-9);
    // Without accounts or amount the table refuses the booking.
    this->bookings->TableBuchung.insert();
    EXPECT_THROW(this->bookings->TableBuchung.post(), LibraryException);
    this->bookings->TableBuchung.cancel();
    EXPECT_EQ(this->bookingCount(), 5);
}

// The cash audit books through the rules: the window shows the booking, and
// the accounts window reads its sums again.
TYPED_TEST(Bookings, ABookingOfTheRulesBecomesCurrentInTheWindow) {
    this->bookings->FormActivate();
    this->bookings->TableBuchung.first();
    ASSERT_TRUE(this->accounts->TableMitarbeiter.locate("ID", {2}));
    const double inventur = this->accounts->computeBalance();
    EXPECT_EQ(this->bookingRules->addBooking(1, 2, 4.5), 5);
    EXPECT_EQ(this->bookings->TableBuchung.fieldByName("ID").asInteger(), 5);
    EXPECT_EQ(this->bookings->TableBuchung.fieldByName("HABEN_KONTO_BEZ").asString(), STRING("Inventur"));
    EXPECT_EQ(shownBookings(this->bookings->TableBuchung), (std::vector<int>{1, 3, 5}));
    ASSERT_TRUE(this->accounts->TableMitarbeiter.locate("ID", {2}));
    EXPECT_NEAR(this->accounts->computeBalance(), inventur + 4.5, 1e-9);

    // A booking being typed stays as it is; the window shows the other one when it is activated.
    this->bookings->TableBuchung.insert();
    this->bookings->TableBuchung.fieldByName("BETRAG").setAsCurrency(7);
    EXPECT_EQ(this->bookingRules->addBooking(2, 1, 1), 6);
    EXPECT_EQ(this->bookings->TableBuchung.state(), db::dsInsert);
    EXPECT_EQ(this->bookings->TableBuchung.fieldByName("BETRAG").asCurrency(), 7);
    this->bookings->TableBuchung.cancel();
    this->bookings->FormActivate();
    EXPECT_EQ(this->bookings->TableBuchung.fieldByName("ID").asInteger(), 6);
}
