#pragma once
// Sale: the sales of the till and the lines of the current one, and the
// rules of entering them: an article adds a line (or a piece to the line of
// the same article), a quantity sets the current line's pieces, an account
// code starts the account's sale or moves the current sale to it. A sale on
// an account with a credit limit never passes it; a party sale takes party prices.

#include "apps/kasse/till/Accounts.h"
#include "apps/kasse/till/Articles.h"
#include "platform/db/query.h"
#include "platform/db/session.h"
#include "platform/db/table.h"

#include "core/strings.h"

#include <functional>

namespace till {

class Sale {
public:
    Sale(vesk::db::Database& database, Articles& articles, Accounts& accounts);
    Sale(const Sale&) = delete;
    Sale& operator=(const Sale&) = delete;

    // Opens the sales and their lines on the newest sale (a pending entry
    // stays), and reads the articles and accounts of the look-ups again.
    void open();
    // Only the sales of the last twelve hours, or every sale.
    void showRecent(bool on);

    // A typed text: a quantity, an article code or an account code; false,
    // with nothing changed, when it is none of them. Raises ApplicationError,
    // saying that it was not booked, when it met a lost connection.
    bool enterText(const vesk::STRING& text, bool moveSale);
    // A quantity without a line to take it is dropped: a line without an
    // article could never be posted.
    void enterQuantity(int quantity);
    void enterArticle(int articleId);
    // The account's sale: a new one, or with moveSale the open sale moved to
    // it at normal prices. False when no account has the code. Raises
    // ApplicationError "Kreditrahmen überzogen" when the sale would pass the limit.
    bool enterAccount(const vesk::STRING& code, bool moveSale);
    // Every entry posts its line: a line still being edited was refused when
    // it was posted. It stays, shown, for a quantity that corrects it; the
    // next article or account, or this call, drops it. False when there is none.
    bool dropRefusedLine();
    // Marks the current sale completed and makes it durable.
    void complete();
    // Marks the current sale completed, inside a transaction of the caller.
    void markCompleted();

    // Whether the current sale is open, and its total.
    bool isOpen();
    double total();
    // Whether a row of the sales is a party sale, and whether it is open.
    bool rowIsParty(int row);
    bool rowIsOpen(int row);

    // Raises ApplicationError "Nicht mehr möglich" unless the current sale is open.
    void ProtectCompleted();

    // The switch "Party": new sales take party prices while it is on.
    bool party = false;
    // Told after every change of the sales that left them at rest, and before
    // a change of a completed sale is refused.
    std::function<void()> onSettled;
    std::function<void()> onRefused;
    // Told the code of each account code entered, found or not.
    std::function<void(const vesk::STRING& code)> onAccountCode;

    Articles& articles;
    Accounts& accounts;
    vesk::db::Table TableVerkauf;
    vesk::db::Table TableVerkaufArtikel;
    vesk::db::Query QueryArtikel;
    vesk::db::Query QueryMitarbeiter;

    // Credit limit of the current sale's account (noCreditLimit for none), and
    // its balance without the current sale, as of the last check.
    double creditLimit = 0;
    double accountBalance = 0;
    // ARTIKEL and MENGE of the current line as last scrolled to or posted.
    int lastArticle = 0;
    int lastQuantity = 0;

private:
    void defineFields();
    void connectEvents();
    void filterRecent(bool on);
    void followClock();
    void startSale();
    void TableVerkaufAfterOpen();
    void TableVerkaufAfterInsert();
    void TableVerkaufAfterScroll();
    void TableVerkaufArtikelAfterInsert();
    void TableVerkaufArtikelBeforePost();
    void TableVerkaufArtikelAfterPost();
    void TableVerkaufArtikelBeforeDelete();
    void TableVerkaufArtikelAfterScroll();
    void QueryArtikelCalcFields();
    void settled();

    void openLookups();
    bool enterFound(const vesk::STRING& text, bool moveSale);
    bool hasCurrentLine();
    double normalPriceTotal();
    double balanceWithoutCurrentSale(int accountId);
    double withoutCurrentSale(int accountId, double balance);
    double linePrice();
    int previousQuantity();
    void postLineWhenEdited();

    // The sales' fields that colour their rows: the grid asks for every cell it
    // shows at every step, so they are looked up once, where they are defined.
    vesk::db::Field* partyField = nullptr;
    vesk::db::Field* completedField = nullptr;
    vesk::db::Field* startedField = nullptr;
    // The start of the sales shown while the filter is on.
    double shownSince = 0;
};

} // namespace till
