/*
 * Keeps the sales (VERKAUF) and the current sale's lines (VERKAUF_ARTIKEL) as master and detail
 * data sets, and turns typed text into changes of them. enterText passes through enterFound to a
 * quantity, article or account entry, and each entry posts at once. The data set events then keep
 * GESAMTPREIS in step with the lines, check the account's credit limit before a line posts, and
 * refuse changes to a sale that is no longer open. creditLimit, accountBalance, lastArticle and
 * lastQuantity are shared between entries and events: the scroll and post handlers refresh them,
 * and the line's post handlers read them so that only the change in quantity is counted. The
 * constructor defines the fields before it connects the events, and both come before open.
 */
#include "apps/kasse/till/Sale.h"

#include "apps/kasse/till/Apperror.h"
#include "apps/kasse/till/Rules.h"
#include "apps/kasse/till/Tilldb.h"
#include "core/charset.h"
#include "core/datetime.h"
#include "platform/db/datetext.h"
#include "platform/db/errors.h"

using namespace vesk;

namespace till {

Sale::Sale(db::Database& database, Articles& articles, Accounts& accounts)
    : articles(articles), accounts(accounts) {
    setUpTable(TableVerkauf, "TableVerkauf", "VERKAUF", "VERKAUF_DATUM_IDX");
    setUpTable(TableVerkaufArtikel, "TableVerkaufArtikel", "VERKAUF_ARTIKEL", "VERKAUF");
    setUpQuery(QueryArtikel, "QueryArtikel",
               {"select ID, BEZEICHNUNG, VERKAUFSPREIS, PARTYPREIS", "from ARTIKEL"});
    setUpQuery(QueryMitarbeiter, "QueryMitarbeiter", {"select ID, NAME", "from MITARBEITER"});
    // Overrides the tillDatabaseName that setUpTable and setUpQuery gave every data set with the
    // database this sale was made for.
    for (db::DataSet* dataSet : std::initializer_list<db::DataSet*>{&TableVerkauf, &TableVerkaufArtikel,
                                                                    &QueryArtikel, &QueryMitarbeiter})
        dataSet->setDatabaseName(database.databaseName());
    // Master-detail link: the lines shown are those whose VERKAUF, the lines table's index, equals
    // the current sale's ID.
    TableVerkaufArtikel.setMasterSource(&TableVerkauf);
    TableVerkaufArtikel.setMasterFields("ID");
    defineFields();
    connectEvents();
}

void Sale::defineFields() {
    // The field pointers kept here are the ones rowIsOpen and rowIsParty read, so these fields
    // must exist before any row is coloured.
    startedField =
        &TableVerkauf.addField("DATUM", db::ftDateTime).setDisplayLabel("Datum/Zeit").setRequired(true);
    TableVerkauf.addField("GESAMTPREIS", db::ftCurrency).setDisplayLabel("Summe").setRequired(true);
    // MA_BEZ shows the NAME of the account in MITARBEITER, so QueryMitarbeiter must be open for
    // names to appear.
    TableVerkauf.addLookupField("MA_BEZ", db::ftString, 128, "MITARBEITER", QueryMitarbeiter, "ID", "NAME")
        .setDisplayLabel("Mitarbeiter");
    TableVerkauf.addField("MITARBEITER", db::ftInteger).setRequired(true).setVisible(false);
    partyField = &TableVerkauf.addField("PARTYMODE", db::ftBoolean).setVisible(false);
    completedField = &TableVerkauf.addField("FERTIG", db::ftBoolean).setVisible(false);
    TableVerkauf.addField("ID", db::ftInteger).setRequired(true).setVisible(false);

    TableVerkaufArtikel.addField("MENGE", db::ftInteger).setDisplayLabel("Menge").setRequired(true);
    // AT_BEZ shows BEZ_PREIS, a calculated field of QueryArtikel filled by QueryArtikelCalcFields.
    TableVerkaufArtikel.addLookupField("AT_BEZ", db::ftString, 64, "ARTIKEL", QueryArtikel, "ID", "BEZ_PREIS")
        .setDisplayLabel("Artikel");
    TableVerkaufArtikel.addField("VERKAUF", db::ftInteger).setRequired(true).setVisible(false);
    TableVerkaufArtikel.addField("ARTIKEL", db::ftInteger).setRequired(true).setVisible(false);
    TableVerkaufArtikel.addField("ID", db::ftInteger).setRequired(true).setVisible(false);

    QueryArtikel.addCalcField("BEZ_PREIS", db::ftString, 128);
}

void Sale::connectEvents() {
    // Wraps a member function as a data set handler that ignores which data set fired it.
    auto call = [this](void (Sale::*handler)()) {
        return [this, handler](db::DataSet&) { (this->*handler)(); };
    };
    TableVerkauf.afterOpen = call(&Sale::TableVerkaufAfterOpen);
    TableVerkauf.afterInsert = call(&Sale::TableVerkaufAfterInsert);
    // Only editing and deleting a sale are guarded; inserting a new sale is never refused here.
    TableVerkauf.beforeEdit = TableVerkauf.beforeDelete = call(&Sale::ProtectCompleted);
    TableVerkauf.afterPost = TableVerkauf.afterCancel = TableVerkauf.afterDelete = TableVerkauf.afterRefresh =
        call(&Sale::settled);
    TableVerkauf.afterScroll = call(&Sale::TableVerkaufAfterScroll);

    // Deleting a line is guarded inside TableVerkaufArtikelBeforeDelete, which calls
    // ProtectCompleted itself before it changes the total.
    TableVerkaufArtikel.beforeInsert = TableVerkaufArtikel.beforeEdit = call(&Sale::ProtectCompleted);
    TableVerkaufArtikel.afterInsert = call(&Sale::TableVerkaufArtikelAfterInsert);
    TableVerkaufArtikel.beforePost = call(&Sale::TableVerkaufArtikelBeforePost);
    TableVerkaufArtikel.afterPost = call(&Sale::TableVerkaufArtikelAfterPost);
    TableVerkaufArtikel.beforeDelete = call(&Sale::TableVerkaufArtikelBeforeDelete);
    // After a refresh, too, lastArticle and lastQuantity must match the current line, or the next
    // post would count the wrong pieces as already in the total.
    TableVerkaufArtikel.afterScroll = TableVerkaufArtikel.afterRefresh =
        call(&Sale::TableVerkaufArtikelAfterScroll);
    // A line's afterPost is not settled here: it posts the sale, whose afterPost calls settled.
    TableVerkaufArtikel.afterCancel = TableVerkaufArtikel.afterDelete = call(&Sale::settled);

    QueryArtikel.onCalcFields = call(&Sale::QueryArtikelCalcFields);
}

void Sale::open() {
    // The master opens before the detail, which follows it.
    TableVerkauf.open();
    TableVerkaufArtikel.open();
    // Moving would post or drop what is being entered: a pending entry stays.
    if (!beingEdited(TableVerkauf) && !beingEdited(TableVerkaufArtikel)) TableVerkauf.last();
    // Articles and accounts made since are known from now on.
    QueryArtikel.close();
    QueryMitarbeiter.close();
    openLookups();
}

// Read again by the next entry when the server was away at the activation.
void Sale::openLookups() {
    QueryArtikel.open();
    QueryMitarbeiter.open();
}

void Sale::showRecent(bool on) {
    // Does nothing when the filter is already in the wanted state, so the tables are not closed
    // and reopened.
    if (on == TableVerkauf.filtered()) return;
    filterRecent(on);
}

void Sale::filterRecent(bool on) {
    // The lines close before their master and open after it, so they never follow a closed master.
    TableVerkaufArtikel.close();
    TableVerkauf.close();
    // shownSince is set even when the filter goes off. Example: at 18:00 it becomes 06:00 the same
    // day, since 0.5 days is twelve hours.
    shownSince = Clock::nowDays() - salesShownFor;
    TableVerkauf.setFilter(on ? "DATUM > '" + db::dateTimeText(shownSince) + "'" : STRING());
    TableVerkauf.setFiltered(on);
    TableVerkauf.open();
    TableVerkaufArtikel.open();
}

// A new sale is dated now. The twelve hours follow the clock, so that the
// sale is shown, and can take its lines, after the clock was set back past
// their start; and sales long past leave the list, which would otherwise hold
// every sale of a till that runs for days.
void Sale::followClock() {
    constexpr double hour = 1.0 / 24;
    // Refiltering closes the tables, which would lose a pending entry, so it waits while either
    // table is being edited.
    if (!TableVerkauf.filtered() || beingEdited(TableVerkauf) || beingEdited(TableVerkaufArtikel)) return;
    const double now = Clock::nowDays();
    // Keeps the filter while now lies between shownSince and one hour after the filter was set.
    // Example: set at 10:00, shownSince is 22:00 the day before; at 10:59 it stays, at 11:00 it is
    // set again, and with the clock put back to 21:00 the day before, now < shownSince sets it
    // again.
    if (now > shownSince && now - salesShownFor < shownSince + hour) return;
    filterRecent(true);
}

// Entry

// An entry that met a lost connection is not on the sale: the message says
// so, and that it is to be entered again, whether or not the server is back.
bool Sale::enterText(const STRING& text, bool moveSale) {
    try {
        openLookups();
        return enterFound(text, moveSale);
    } catch (const db::ConnectionLost& lost) {
        // The wording depends on whether the connection came back, but either way the entry was
        // not booked.
        const char* connection =
            lost.loss() == db::ConnectionLost::notRestored
                ? "Die Verbindung zur Datenbank ist unterbrochen"
                : "Die Verbindung zur Datenbank war unterbrochen und ist wiederhergestellt";
        throw ApplicationError(STRING(connection) + ": die Eingabe " + text +
                               " wurde nicht gebucht, bitte noch einmal eingeben.\n" + lost.reason());
    }
}

bool Sale::enterFound(const STRING& text, bool moveSale) {
    // Quantity is tried first, so a code of only digits from 1 to 999 is always a quantity, never
    // an article or account code.
    if (const int quantity = typedQuantity(text)) {
        enterQuantity(quantity);
    } else if (const int article = articles.findByCode(text); article >= 1) {
        enterArticle(article);
    } else {
        // Only the account branch can answer false: text that matches nothing falls through to it.
        return enterAccount(text, moveSale);
    }
    return true;
}

bool Sale::hasCurrentLine() {
    // A line being inserted counts even while the table has no posted row.
    return TableVerkaufArtikel.active() &&
           (beingEdited(TableVerkaufArtikel) || !TableVerkaufArtikel.isEmpty());
}

void Sale::enterQuantity(int quantity) {
    if (!hasCurrentLine()) return;
    // If the credit check refuses the post, the line stays in edit. That is the refused line that
    // dropRefusedLine removes.
    TableVerkaufArtikel.edit();
    TableVerkaufArtikel.fieldByName("MENGE").setAsInteger(quantity);
    postLineWhenEdited();
}

bool Sale::dropRefusedLine() {
    if (!TableVerkaufArtikel.active() || !beingEdited(TableVerkaufArtikel)) return false;
    TableVerkaufArtikel.cancel();
    return true;
}

void Sale::enterArticle(int article) {
    // A refused line is dropped first, so the new article never lands on it.
    dropRefusedLine();
    // When the current sale is completed, past its hour or missing, a new sale is started.
    if (!isOpen()) startSale();
    // Only the current line is compared. Example: current line ARTIKEL 5, MENGE 2; entering
    // article 5 makes MENGE 3, while article 6 inserts a new line.
    const bool sameArticle =
        hasCurrentLine() && TableVerkaufArtikel.fieldByName("ARTIKEL").asInteger() == article;
    if (sameArticle) {
        TableVerkaufArtikel.edit();
        db::Field& quantity = TableVerkaufArtikel.fieldByName("MENGE");
        quantity.setAsInteger(quantity.asInteger() + 1);
    } else {
        // The insert event gives the new line its ID and MENGE 1.
        TableVerkaufArtikel.insert();
        TableVerkaufArtikel.fieldByName("ARTIKEL").setAsInteger(article);
    }
    // Posting runs the credit check before and the total update after.
    postLineWhenEdited();
}

bool Sale::enterAccount(const STRING& code, bool moveSale) {
    // Told before the lookup, so codes that find no account are reported too.
    if (onAccountCode) onAccountCode(code);
    const std::optional<Account> account = accounts.findByCode(code);
    if (!account) return false;
    dropRefusedLine();
    const double foundBalance = accounts.balance(account->id);
    // Moving needs both the request and a sale that is still open; otherwise the account gets a
    // new sale.
    const bool moving = moveSale && isOpen();
    double amount = 0;
    // A party sale that moves is priced again at normal prices, because the account's sale is
    // never a party sale.
    if (moving) amount = TableVerkauf.fieldByName("PARTYMODE").asBoolean() ? normalPriceTotal() : total();
    // The balance as it is now; a sale that moves counts once, with its new amount.
    const double balance = moving ? withoutCurrentSale(account->id, foundBalance) : foundBalance;
    // A negative limit means none, and the check is skipped.
    if (account->creditLimit >= 0 && exceedsLimit(balance + amount, account->creditLimit))
        throw ApplicationError("Kreditrahmen überzogen"_ansi);
    // A new sale is left in edit by its insert event, so its fields are set directly without edit
    // or insert.
    if (!beingEdited(TableVerkauf)) {
        if (moving) {
            TableVerkauf.edit();
        } else {
            startSale();
            // A new sale has no lines yet, so its total starts at zero.
            amount = 0;
        }
    }
    TableVerkauf.fieldByName("MITARBEITER").setAsInteger(account->id);
    creditLimit = account->creditLimit;
    accountBalance = balance;
    TableVerkauf.fieldByName("PARTYMODE").setAsBoolean(false);
    // GESAMTPREIS is replaced, not added to, so a moved party sale now holds its normal-price
    // total.
    TableVerkauf.fieldByName("GESAMTPREIS").setAsCurrency(roundedToCent(amount));
    TableVerkauf.post();
    return true;
}

// The current sale's lines at normal prices: a member never buys at party prices.
double Sale::normalPriceTotal() {
    double sum = 0;
    // Walks the lines' cursor through every line of the current sale; the cursor is left moved.
    for (TableVerkaufArtikel.first(); !TableVerkaufArtikel.eof(); TableVerkaufArtikel.next())
        sum += TableVerkaufArtikel.fieldByName("MENGE").asInteger() *
               articles.price(TableVerkaufArtikel.fieldByName("ARTIKEL").asInteger(), false);
    return sum;
}

// The account's balance now, less the current sale when it is the account's:
// sales completed since the account was found count, the current one not twice.
double Sale::balanceWithoutCurrentSale(int accountId) {
    return withoutCurrentSale(accountId, accounts.balance(accountId));
}

double Sale::withoutCurrentSale(int accountId, double balance) {
    // Subtracts the current row's GESAMTPREIS only when that sale belongs to this account; an
    // empty or closed table leaves the balance as it is.
    if (TableVerkauf.active() && !TableVerkauf.isEmpty() &&
        TableVerkauf.fieldByName("MITARBEITER").asInteger() == accountId)
        balance -= total();
    return balance;
}

void Sale::postLineWhenEdited() {
    // Entries that put no line into edit post nothing.
    if (beingEdited(TableVerkaufArtikel)) TableVerkaufArtikel.post();
}

void Sale::startSale() {
    // The filter is brought up to date first, so the new sale, dated now, falls inside it.
    followClock();
    TableVerkauf.insert();
}

// Completion

void Sale::complete() {
    markCompleted();
    // Flushed after marking, so the completion is written out rather than held in buffers.
    TableVerkauf.flushBuffers();
    TableVerkaufArtikel.flushBuffers();
}

void Sale::markCompleted() {
    TableVerkauf.edit();
    TableVerkauf.fieldByName("FERTIG").setAsBoolean(true);
    TableVerkauf.post();
}

bool Sale::isOpen() {
    return isOpenSale(TableVerkauf);
}

double Sale::total() {
    return TableVerkauf.fieldByName("GESAMTPREIS").asCurrency();
}

bool Sale::rowIsParty(int row) {
    // Reads the row's value through the kept field pointer without moving the cursor.
    return db::valueAsBoolean(TableVerkauf.rowValue(row, *partyField));
}

bool Sale::rowIsOpen(int row) {
    // Rows past the end count as not open.
    return row < TableVerkauf.rowCount() &&
           saleIsOpen(db::valueAsBoolean(TableVerkauf.rowValue(row, *completedField)),
                      db::valueAsDateTime(TableVerkauf.rowValue(row, *startedField)));
}

// Data set events

void Sale::ProtectCompleted() {
    // With no sale shown there is nothing to protect; a sale that is completed or past its hour is
    // refused.
    if (!TableVerkauf.active() || TableVerkauf.isEmpty() || isOpen()) return;
    // The listener is told before the throw, so it runs even though the change is refused.
    if (onRefused) onRefused();
    throw ApplicationError("Nicht mehr möglich"_ansi);
}

void Sale::settled() {
    // A table may be closed, for example while filterRecent reopens them, so only active ones are
    // flushed.
    for (db::Table* table : {&TableVerkauf, &TableVerkaufArtikel})
        if (table->active()) table->flushBuffers();
    if (onSettled) onSettled();
}

void Sale::TableVerkaufAfterOpen() {
    TableVerkauf.last();
}

void Sale::TableVerkaufAfterInsert() {
    try {
        // ID is taken first, so the lines posted later can link to it.
        takeNextId(TableVerkauf);
        TableVerkauf.fieldByName("DATUM").setAsDateTime(Clock::nowDays());
        TableVerkauf.fieldByName("GESAMTPREIS").setAsCurrency(0);
        // The till's own account, with an empty code, is found or created once and then kept in
        // accounts.kasseId.
        if (accounts.kasseId == 0) accounts.kasseId = accounts.findOrCreate(STRING(), "Kasse");
        TableVerkauf.fieldByName("MITARBEITER").setAsInteger(accounts.kasseId);
        // PARTYMODE is taken from the switch when the sale is started; changing the switch later
        // leaves this sale as it is.
        TableVerkauf.fieldByName("PARTYMODE").setAsBoolean(party);
        const int sale = TableVerkauf.fieldByName("ID").asInteger();
        // Posted at once so the sale exists before its lines are posted.
        TableVerkauf.post();
        // Edited again only where the filter shows it: never another sale in its place.
        if (!TableVerkauf.isEmpty() && TableVerkauf.fieldByName("ID").asInteger() == sale)
            TableVerkauf.edit();
        // New sales go on the till's own account and have no limit until enterAccount sets one.
        creditLimit = noCreditLimit;
    } catch (...) {
        // Cancels only when the failure came before the post. An error after the post leaves the
        // posted sale, and the exception is rethrown.
        if (TableVerkauf.state() == db::dsInsert) TableVerkauf.cancel();
        throw;
    }
}

void Sale::TableVerkaufAfterScroll() {
    // Only a browsed, open sale takes its account's limit; a completed sale keeps the values it
    // had.
    if (TableVerkauf.state() != db::dsBrowse || TableVerkauf.isEmpty() || !isOpen()) return;
    const int account = TableVerkauf.fieldByName("MITARBEITER").asInteger();
    const std::optional<Account> found = accounts.findById(account);
    // An unknown account leaves creditLimit and accountBalance unchanged.
    if (!found) return;
    creditLimit = found->creditLimit;
    // Only a limit needs the balance; the till's own account, which every order
    // is booked on, has none, and summing its sales at every step would cost more with each.
    accountBalance = creditLimit >= 0 ? balanceWithoutCurrentSale(account) : 0;
}

void Sale::TableVerkaufArtikelAfterInsert() {
    takeNextId(TableVerkaufArtikel);
    // A new line starts at one piece; enterArticle relies on this.
    TableVerkaufArtikel.fieldByName("MENGE").setAsInteger(1);
}

double Sale::linePrice() {
    // Uses the current sale's PARTYMODE, so a party sale takes party prices.
    return articles.price(TableVerkaufArtikel.fieldByName("ARTIKEL").asInteger(),
                          TableVerkauf.fieldByName("PARTYMODE").asBoolean());
}

// The pieces of the line that its sale's total already holds.
int Sale::previousQuantity() {
    // Example: scrolled to a line of article 5 with MENGE 2, then 4 typed: 2 pieces are already in
    // the total, so only 2 more are added. A new line of another article has 0.
    return TableVerkaufArtikel.fieldByName("ARTIKEL").asInteger() == lastArticle ? lastQuantity : 0;
}

void Sale::TableVerkaufArtikelBeforePost() {
    // With no limit, no check is done.
    if (creditLimit < 0) return;
    const double newTotal =
        total() + (TableVerkaufArtikel.fieldByName("MENGE").asInteger() - previousQuantity()) * linePrice();
    // The balance is read again, so sales completed since the account was found are counted.
    accountBalance = balanceWithoutCurrentSale(TableVerkauf.fieldByName("MITARBEITER").asInteger());
    if (exceedsLimit(accountBalance + newTotal, creditLimit))
        throw ApplicationError("Kreditrahmen überzogen"_ansi);
}

void Sale::TableVerkaufArtikelAfterPost() {
    const int article = TableVerkaufArtikel.fieldByName("ARTIKEL").asInteger();
    const int quantity = TableVerkaufArtikel.fieldByName("MENGE").asInteger();
    // Computed before lastArticle and lastQuantity change, since previousQuantity reads them.
    const double added = (quantity - previousQuantity()) * linePrice();
    // A new sale may still be in edit from its insert event.
    if (!beingEdited(TableVerkauf)) TableVerkauf.edit();
    db::Field& sum = TableVerkauf.fieldByName("GESAMTPREIS");
    // Rounded to the cent at each step, so the stored total never drifts in fractions.
    sum.setAsCurrency(roundedToCent(sum.asCurrency() + added));
    TableVerkauf.post();
    // The line's pieces are now in the total: the next post of this line counts from here.
    lastArticle = article;
    lastQuantity = quantity;
    TableVerkauf.flushBuffers();
    TableVerkaufArtikel.flushBuffers();
}

void Sale::TableVerkaufArtikelBeforeDelete() {
    ProtectCompleted();
    // Removes the whole quantity at the current sale's price, the same price linePrice gave when
    // the line was added.
    const double removed = TableVerkaufArtikel.fieldByName("MENGE").asInteger() * linePrice();
    if (!beingEdited(TableVerkauf)) TableVerkauf.edit();
    db::Field& sum = TableVerkauf.fieldByName("GESAMTPREIS");
    sum.setAsCurrency(roundedToCent(sum.asCurrency() - removed));
    TableVerkauf.post();
}

void Sale::TableVerkaufArtikelAfterScroll() {
    lastArticle = TableVerkaufArtikel.fieldByName("ARTIKEL").asInteger();
    lastQuantity = TableVerkaufArtikel.fieldByName("MENGE").asInteger();
}

void Sale::QueryArtikelCalcFields() {
    // The label follows the current sale: a party price is shown only for a party sale, and only
    // when the price is nonzero.
    const bool partySale = TableVerkauf.active() && TableVerkauf.fieldByName("PARTYMODE").asBoolean();
    const double partyPrice = QueryArtikel.fieldByName("PARTYPREIS").asCurrency();
    // Example: VERKAUFSPREIS 2.50 and PARTYPREIS 0 shows "Name (2.50)" even in a party sale.
    const double price =
        partySale && partyPrice != 0 ? partyPrice : QueryArtikel.fieldByName("VERKAUFSPREIS").asCurrency();
    QueryArtikel.fieldByName("BEZ_PREIS")
        .setAsString(QueryArtikel.fieldByName("BEZEICHNUNG").asString() + " (" + moneyText(price) + ")");
}

} // namespace till
