/*
 * Records bookings between two accounts in BUCHUNG and tells registered listeners about each
 * change. addBooking runs every check before insert, so a refused booking never reaches the
 * database. The listeners are kept per owner pointer, and changed calls each of them in the order
 * they registered.
 */
#include "apps/kasse/till/Bookings.h"

#include "apps/kasse/till/Apperror.h"
#include "apps/kasse/till/Tilldb.h"
#include "core/charset.h"
#include "core/datetime.h"
#include "dbtools/export/nextkey.h"
#include "platform/db/driver.h"
#include "platform/db/query.h"

#include <cmath>

using namespace vesk;

namespace till {

Bookings::Bookings(db::Database& database, Accounts& accounts, const TillUser& user)
    : databaseName(database.databaseName()), accounts(accounts), user(user) {}

int Bookings::addBooking(int debitAccount, int creditAccount, double amount) {
    checkAccess(debitAccount, creditAccount);
    // The amount is checked before the two accounts are compared, so an invalid amount and
    // identical accounts together report the amount error.
    const double cents = checkedAmount(amount);
    checkAccounts(debitAccount, creditAccount);
    const int id = insert(debitAccount, creditAccount, cents);
    changed(id);
    return id;
}

bool Bookings::foreign(std::optional<int> account) {
    // An empty optional is never foreign, so a missing side never blocks access.
    return account && accounts.isForeignAccount(*account, user);
}

// In administrator mode no account is foreign.
void Bookings::checkAccess(std::optional<int> debitAccount, std::optional<int> creditAccount) {
    if (foreign(debitAccount)) throw ApplicationError("Kein Zugriff auf das SOLL-Konto");
    if (foreign(creditAccount)) throw ApplicationError("Kein Zugriff auf das HABEN-Konto");
}

bool Bookings::visible(std::optional<int> debitAccount, std::optional<int> creditAccount) {
    return !foreign(debitAccount) && !foreign(creditAccount);
}

// Money is kept in whole cents; a finer amount is refused, not rounded.
double Bookings::checkedAmount(double amount) {
    checkCents(amount, "Betrag");
    // llround absorbs the binary error of the multiplication: 0.29 * 100 is 28.999999999999996,
    // which rounds to 29 cents and comes back as 0.29.
    const long long cents = std::llround(amount * 100);
    // A negative amount is refused here as well as zero.
    if (cents <= 0) throw ApplicationError("Der Betrag muss größer als 0 sein"_ansi);
    return static_cast<double>(cents) / 100;
}

void Bookings::checkAccounts(int debitAccount, int creditAccount) {
    if (debitAccount == creditAccount)
        throw ApplicationError("SOLL- und HABEN-Konto müssen verschieden sein"_ansi);
}

void Bookings::listen(const void* owner, Listener listener) {
    listeners.emplace_back(owner, std::move(listener));
}

void Bookings::forget(const void* owner) {
    // Removes every entry of this owner, so an owner that called listen twice is dropped with one
    // call.
    std::erase_if(listeners, [owner](const auto& entry) { return entry.first == owner; });
}

void Bookings::changed(int bookingId) {
    for (const auto& [owner, listener] : listeners)
        listener(bookingId);
}

// One statement, made durable at once as a posted row is.
int Bookings::insert(int debitAccount, int creditAccount, double amount) {
    const int id = nextKey(databaseName, "BUCHUNG", "ID");
    db::Query insert;
    insert.setDatabaseName(databaseName);
    insert.setSQL("insert into BUCHUNG (ID, DATUM, SOLL_KONTO, HABEN_KONTO, BETRAG) "
                  "values (:id, :datum, :debit, :credit, :amount)");
    insert.paramByName("id").setAsInteger(id);
    // The booking is dated by the clock at the moment of insertion, not by a date the caller
    // passes in.
    insert.paramByName("datum").setAsDateTime(Clock::nowDays());
    insert.paramByName("debit").setAsInteger(debitAccount);
    insert.paramByName("credit").setAsInteger(creditAccount);
    insert.paramByName("amount").setAsCurrency(amount);
    insert.execSQL();
    // The flush reaches the connection through the default session, by the same database name the
    // query was given.
    db::Session::defaultSession().openDatabase(databaseName).connection().flush();
    return id;
}

} // namespace till
