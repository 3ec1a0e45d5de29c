#pragma once
// Bookings: a booking moves an amount from its debit account ("Soll") to its
// credit account ("Haben"). Outside administrator mode a user sees and books
// only between accounts that belong to no other user. The windows that show
// bookings or balances listen for changes.

#include "apps/kasse/till/Accounts.h"
#include "apps/kasse/till/Tilluser.h"
#include "platform/db/session.h"

#include "core/strings.h"

#include <functional>
#include <optional>
#include <vector>

namespace till {

class Bookings {
public:
    // Told after bookings changed: the id of the booking addBooking wrote, or
    // 0 for a change made elsewhere.
    using Listener = std::function<void(int bookingId)>;

    Bookings(vesk::db::Database& database, Accounts& accounts, const TillUser& user);
    Bookings(const Bookings&) = delete;
    Bookings& operator=(const Bookings&) = delete;

    // Books amount, in whole cents, from the debit to the credit account, dated
    // now, with the next key of BUCHUNG, and tells the listeners; the new id.
    // Raises the errors of checkAccess, checkedAmount and checkAccounts, in
    // that order, or the database's; nothing is written then.
    int addBooking(int debitAccount, int creditAccount, double amount);

    // ApplicationError "Kein Zugriff auf das SOLL-Konto" (then the same for
    // HABEN) unless the user may book on the account; none is no one's.
    void checkAccess(std::optional<int> debitAccount, std::optional<int> creditAccount);
    // Whether the user sees a booking between the two accounts.
    bool visible(std::optional<int> debitAccount, std::optional<int> creditAccount);
    // The amount in whole cents; the ApplicationError of checkCents for a finer
    // one, "Der Betrag muss größer als 0 sein" unless it is positive.
    static double checkedAmount(double amount);
    // ApplicationError "SOLL- und HABEN-Konto müssen verschieden sein" for one
    // account on both sides.
    static void checkAccounts(int debitAccount, int creditAccount);

    // The owner's listener is told until the owner is forgotten.
    void listen(const void* owner, Listener listener);
    void forget(const void* owner);
    void changed(int bookingId = 0);

private:
    bool foreign(std::optional<int> account);
    int insert(int debitAccount, int creditAccount, double amount);

    vesk::STRING databaseName;
    Accounts& accounts;
    const TillUser& user;
    std::vector<std::pair<const void*, Listener>> listeners;
};

} // namespace till
