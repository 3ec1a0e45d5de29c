/*
 * Looks up till accounts in MITARBEITER, creates missing ones and caches whether an account
 * belongs to another user. findById reads one row through a query prepared once in the
 * constructor, and findByCode and isForeignAccount build on it. balance and the lookup from code
 * to id go to the till's database helpers. findOrCreate falls back to insert, which takes the next
 * key, writes the row directly and then calls onCreated.
 */
#include "apps/kasse/till/Accounts.h"

#include "apps/kasse/till/Apperror.h"
#include "apps/kasse/till/Rules.h"
#include "apps/kasse/till/Tilldb.h"
#include "dbtools/export/nextkey.h"
#include "platform/db/driver.h"

using namespace vesk;

namespace till {

Accounts::Accounts(db::Database& database) : databaseName(database.databaseName()) {
    QueryMitarbeiter.setName("QueryMitarbeiter");
    QueryMitarbeiter.setDatabaseName(databaseName);
    QueryMitarbeiter.setSQL("select MAX_KREDIT, USERNAME from MITARBEITER where ID = :id");
}

std::optional<Account> Accounts::findById(int accountId) {
    QueryMitarbeiter.paramByName("id").setAsInteger(accountId);
    QueryMitarbeiter.open();
    std::optional<Account> account;
    if (!QueryMitarbeiter.eof())
        account =
            Account{accountId,
                    QueryMitarbeiter.field(0).isNull() ? noCreditLimit : QueryMitarbeiter.field(0).asFloat(),
                    QueryMitarbeiter.field(1).asString()};
    QueryMitarbeiter.close();
    return account;
}

std::optional<Account> Accounts::findByCode(const STRING& code) {
    const int id = findAccountId(code);
    if (id < 0) return std::nullopt;
    return findById(id);
}

double Accounts::balance(int accountId) {
    return accountBalance(accountId);
}

int Accounts::findOrCreate(const STRING& code, const STRING& name) {
    const int found = findAccountId(code);
    // Only an id above 0 counts as found; any other value leads to an insert.
    if (found > 0) return found;
    int id = 0;
    try {
        id = insert(code, name);
    } catch (const LibraryException&) {
        throw ApplicationError("Kann Konto " + name + " nicht ermitteln");
    }
    if (onCreated) onCreated();
    return id;
}

bool Accounts::isForeignAccount(int accountId, const TillUser& user) {
    // Administrator mode neither reads nor fills the cache.
    if (user.adminMode) return false;
    const int cached = foreignAccounts.findElement(accountId);
    if (cached >= 0) return foreignAccounts.elementAt(static_cast<unsigned>(cached)).value;
    const std::optional<Account> account = findById(accountId);
    const bool foreign = account && user.isForeign(account->userName);
    // Unknown accounts are cached as not foreign as well, so an account created later under that
    // id stays not foreign until forgetForeignAccounts.
    foreignAccounts[accountId].value = foreign;
    return foreign;
}

void Accounts::forgetForeignAccounts() {
    foreignAccounts.clear();
}

// A new account with only its code and name, written straight to the
// database: outside administrator mode the accounts table is read-only, and
// an edit pending in it must not be posted by the way.
int Accounts::insert(const STRING& code, const STRING& name) {
    // The new row's key comes from nextKey over MITARBEITER.ID.
    const int id = nextKey(databaseName, "MITARBEITER", "ID");
    db::Query insert;
    insert.setDatabaseName(databaseName);
    insert.setSQL("insert into MITARBEITER (ID, CODE, NAME) values (:id, :code, :name)");
    insert.paramByName("id").setAsInteger(id);
    insert.paramByName("code").setAsString(code);
    insert.paramByName("name").setAsString(name);
    insert.execSQL();
    db::Session::defaultSession().openDatabase(databaseName).connection().flush();
    return id;
}

} // namespace till
