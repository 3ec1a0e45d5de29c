#pragma once
// Accounts: what a sale, a booking and the cash audit need to know of an account.

#include "apps/kasse/till/Tilluser.h"
#include "platform/db/query.h"
#include "platform/db/session.h"

#include "core/sorted.h"
#include "core/strings.h"

#include <functional>
#include <optional>

namespace till {

struct Account {
    int id = 0;
    // noCreditLimit when the account has none.
    double creditLimit = 0;
    vesk::STRING userName;
};

class Accounts {
public:
    explicit Accounts(vesk::db::Database& database);

    // The account as the database holds it now; none when there is no such account.
    std::optional<Account> findById(int accountId);
    // The account with exactly this code, the lowest id when several have it;
    // an empty code finds the account whose code is empty or NULL (Kasse).
    std::optional<Account> findByCode(const vesk::STRING& code);
    // KONTOSTAND - its debits + its credits + the totals of its sales; 0 for an unknown id.
    double balance(int accountId);
    // The id of the account with this code, created with the name when there
    // is none. Raises ApplicationError "Kann Konto <name> nicht ermitteln"
    // when it cannot be created.
    int findOrCreate(const vesk::STRING& code, const vesk::STRING& name);
    // Whether the account belongs to another operating-system user than the
    // user's: never in administrator mode nor for an unknown account. The
    // answers are kept until forgetForeignAccounts.
    bool isForeignAccount(int accountId, const TillUser& user);
    // A changed user name counts from now on.
    void forgetForeignAccounts();

    // Told after findOrCreate made an account.
    std::function<void()> onCreated;
    // Ids of Kasse and Inventur; 0 while unknown.
    int kasseId = 0;
    int inventurId = 0;

private:
    int insert(const vesk::STRING& code, const vesk::STRING& name);

    vesk::STRING databaseName;
    vesk::db::Query QueryMitarbeiter;
    vesk::PairMap<int, bool> foreignAccounts;
};

} // namespace till
