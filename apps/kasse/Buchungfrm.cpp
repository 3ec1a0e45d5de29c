/*
 * Shows the bookings table in a grid and wires the table's events to the rules in till::Bookings.
 * The constructor sets up the table and the employee query, adds fields and handlers, then
 * registers with bookings for bookings written elsewhere; the destructor drops that registration.
 * FormActivate reopens both data sets on each activation, filtered per user outside administrator
 * mode. Every edit, delete and post first passes the access check, and posts also have their
 * amount and account pair checked. Each stored post or delete is reported back through
 * bookings.changed().
 */
#include "apps/kasse/Buchungfrm.h"

#include "apps/kasse/Mdichild.h"
#include "apps/kasse/till/Tilldb.h"
#include "core/datetime.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/dbnavigator.h"

#include <QVBoxLayout>

#include <optional>

using namespace vesk;

namespace {

// A NULL account becomes "no account" rather than 0, so the checks can tell an empty column from
// an id.
std::optional<int> accountOf(const db::Field& account) {
    if (account.isNull()) return std::nullopt;
    return account.asInteger();
}

bool databaseConnected() {
    const db::Database* database = db::Session::defaultSession().findDatabase(tillDatabaseName);
    return database && database->connected();
}

} // namespace

// BUCHUNG is opened along BUCHUNG_DATUM_IDX; the employees double as the accounts that SOLL_KONTO
// and HABEN_KONTO point at.
TBuchungenForm::TBuchungenForm(till::Bookings& bookings, const TillUser& user, QWidget* owner)
    : QWidget(owner), DBNavigatorBuchung(new ui::DBNavigator(this)), DBGridBuchung(new ui::DBGrid(this)),
      bookings(bookings), user(user) {
    setObjectName("BuchungenForm");
    setWindowTitle("Buchungen");

    setUpTable(TableBuchung, "TableBuchung", "BUCHUNG", "BUCHUNG_DATUM_IDX");
    setUpQuery(QueryMitarbeiter, "QueryMitarbeiter",
               {"select ID, NAME", "from MITARBEITER", "order by name"});
    // The fields come before the handlers, whose lambdas look the fields up by name.
    addFields();
    connectHandlers();

    DBNavigatorBuchung->setObjectName("DBNavigatorBuchung");
    DBNavigatorBuchung->setDataSet(&TableBuchung);
    DBGridBuchung->setObjectName("DBGridBuchung");
    DBGridBuchung->setDataSet(&TableBuchung);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(DBNavigatorBuchung);
    layout->addWidget(DBGridBuchung, 1);
    // The listener holds this; the destructor's forget must run before the window goes away.
    bookings.listen(this, [this](int bookingId) { showBooking(bookingId); });
}

TBuchungenForm::~TBuchungenForm() {
    bookings.forget(this);
}

void TBuchungenForm::addFields() {
    using namespace db;
    TableBuchung.addField("DATUM", ftDateTime).setDisplayLabel("Datum").setRequired(true);
    // Named as their columns, the lookups, in the messages about them.
    TableBuchung.addField("SOLL_KONTO", ftInteger)
        .setDisplayLabel("Soll Konto")
        .setRequired(true)
        .setVisible(false);
    TableBuchung.addField("HABEN_KONTO", ftInteger)
        .setDisplayLabel("Haben Konto")
        .setRequired(true)
        .setVisible(false);
    // The visible account columns are names looked up by ID in QueryMitarbeiter; the integer ids
    // behind them stay hidden.
    TableBuchung.addLookupField("SOLL_KONTO_BEZ", ftString, 64, "SOLL_KONTO", QueryMitarbeiter, "ID", "NAME")
        .setDisplayLabel("Soll Konto")
        .setDisplayWidth(24);
    TableBuchung
        .addLookupField("HABEN_KONTO_BEZ", ftString, 64, "HABEN_KONTO", QueryMitarbeiter, "ID", "NAME")
        .setDisplayLabel("Haben Konto")
        .setDisplayWidth(24);
    TableBuchung.addField("BETRAG", ftCurrency).setDisplayLabel("Betrag").setRequired(true);
    TableBuchung.addField("ID", ftInteger).setRequired(true).setVisible(false);
}

void TBuchungenForm::connectHandlers() {
    TableBuchung.afterInsert = [this](db::DataSet&) { TableBuchungAfterInsert(); };
    // Editing and deleting a booking need the same access right as posting one.
    TableBuchung.beforeEdit = TableBuchung.beforeDelete = [this](db::DataSet&) { TableBuchungBeforePost(); };
    TableBuchung.beforePost = [this](db::DataSet&) {
        TableBuchungBeforePost();
        checkAmountAndAccounts();
    };
    // A delete is reported like a post, so other users of bookings see either change.
    TableBuchung.afterPost = TableBuchung.afterDelete = [this](db::DataSet&) { TableBuchungAfterPost(); };
    TableBuchung.onFilterRecord = [this](db::DataSet&, bool& accept) { TableBuchungFilterRecord(accept); };
}

bool TBuchungenForm::event(QEvent* event) {
    callOnActivation(this, event, [this] { FormActivate(); });
    return QWidget::event(event);
}

bool TBuchungenForm::editing() const {
    return beingEdited(TableBuchung);
}

void TBuchungenForm::FormActivate() {
    // Reopening would throw away a booking that is being typed.
    if (beingEdited(TableBuchung)) return;
    // Both are closed even when the database is gone, so the window never shows data from a lost
    // connection.
    TableBuchung.close();
    QueryMitarbeiter.close();
    if (!databaseConnected()) return;
    // The administrator sees every booking: nothing to filter.
    TableBuchung.setFiltered(!user.adminMode);
    QueryMitarbeiter.open();
    TableBuchung.open();
    TableBuchung.last();
}

// A booking written by the rules, as by the cash audit, becomes current; the
// window's own posts are in its table already.
void TBuchungenForm::showBooking(int bookingId) {
    // Id 0 means no booking. A closed table or one being edited is left as it is.
    if (bookingId == 0 || !TableBuchung.active() || beingEdited(TableBuchung)) return;
    TableBuchung.refresh();
    TableBuchung.locate("ID", {bookingId});
}

void TBuchungenForm::TableBuchungAfterInsert() {
    takeNextId(TableBuchung);
    TableBuchung.fieldByName("DATUM").setAsDateTime(Clock::nowDays());
}

void TBuchungenForm::TableBuchungBeforePost() {
    bookings.checkAccess(accountOf(TableBuchung.fieldByName("SOLL_KONTO")),
                         accountOf(TableBuchung.fieldByName("HABEN_KONTO")));
}

void TBuchungenForm::checkAmountAndAccounts() {
    db::Field& amount = TableBuchung.fieldByName("BETRAG");
    // The amount is replaced by what checkedAmount returns; a NULL amount is left untouched.
    if (!amount.isNull()) amount.setAsCurrency(till::Bookings::checkedAmount(amount.asCurrency()));
    const std::optional<int> debit = accountOf(TableBuchung.fieldByName("SOLL_KONTO"));
    const std::optional<int> credit = accountOf(TableBuchung.fieldByName("HABEN_KONTO"));
    // The account pair is checked only once both accounts are set.
    if (debit && credit) till::Bookings::checkAccounts(*debit, *credit);
}

void TBuchungenForm::TableBuchungAfterPost() {
    TableBuchung.flushBuffers();
    bookings.changed();
}

void TBuchungenForm::TableBuchungFilterRecord(bool& accept) {
    accept = bookings.visible(accountOf(TableBuchung.fieldByName("SOLL_KONTO")),
                              accountOf(TableBuchung.fieldByName("HABEN_KONTO")));
}
