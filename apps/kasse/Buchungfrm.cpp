#include "apps/kasse/Buchungfrm.h"

#include "apps/kasse/till/Apperror.h"
#include "apps/kasse/Mdichild.h"
#include "apps/kasse/Mitarbeiterfrm.h"
#include "apps/kasse/till/Tilldb.h"
#include "core/datetime.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/dbnavigator.h"
#include "core/charset.h"

#include <QVBoxLayout>

#include <cmath>

using namespace vesk;

namespace {

bool beingEdited(const db::DataSet& dataSet) {
    return dataSet.state() == db::dsEdit || dataSet.state() == db::dsInsert;
}

bool databaseConnected() {
    const db::Database* database = db::Session::defaultSession().findDatabase(tillDatabaseName);
    return database && database->connected();
}

} // namespace

TBuchungenForm::TBuchungenForm(const TillUser& user, const TillForms& forms, QWidget* owner)
    : QWidget(owner), DBNavigatorBuchung(new ui::DBNavigator(this)), DBGridBuchung(new ui::DBGrid(this)),
      user(user), forms(forms) {
    setObjectName("BuchungenForm");
    setWindowTitle("Buchungen");

    setUpTable(TableBuchung, "TableBuchung", "BUCHUNG", "BUCHUNG_DATUM_IDX");
    setUpQuery(QueryMitarbeiter, "QueryMitarbeiter",
               {"select ID, NAME", "from MITARBEITER", "order by name"});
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
}

void TBuchungenForm::addFields() {
    using namespace db;
    TableBuchung.addField("DATUM", ftDateTime).setDisplayLabel("Datum").setRequired(true);
    TableBuchung.addField("SOLL_KONTO", ftInteger).setRequired(true).setVisible(false);
    TableBuchung.addField("HABEN_KONTO", ftInteger).setRequired(true).setVisible(false);
    TableBuchung.addLookupField("SOLL_KONTO_BEZ", ftString, 64, "SOLL_KONTO", QueryMitarbeiter, "ID", "NAME")
        .setDisplayLabel("Soll Konto")
        .setDisplayWidth(24);
    TableBuchung.addLookupField("HABEN_KONTO_BEZ", ftString, 64, "HABEN_KONTO", QueryMitarbeiter, "ID", "NAME")
        .setDisplayLabel("Haben Konto")
        .setDisplayWidth(24);
    TableBuchung.addField("BETRAG", ftCurrency).setDisplayLabel("Betrag").setRequired(true);
    TableBuchung.addField("ID", ftInteger).setRequired(true).setVisible(false);
}

void TBuchungenForm::connectHandlers() {
    TableBuchung.afterInsert = [this](db::DataSet&) { TableBuchungAfterInsert(); };
    TableBuchung.beforeEdit = TableBuchung.beforeDelete = [this](db::DataSet&) { TableBuchungBeforePost(); };
    TableBuchung.beforePost = [this](db::DataSet&) {
        TableBuchungBeforePost();
        checkAmountAndAccounts();
    };
    TableBuchung.afterPost = TableBuchung.afterDelete = [this](db::DataSet&) { TableBuchungAfterPost(); };
    TableBuchung.onFilterRecord = [this](db::DataSet&, bool& accept) { TableBuchungFilterRecord(accept); };
}

bool TBuchungenForm::event(QEvent* event) {
    callOnActivation(this, event, [this] { FormActivate(); });
    return QWidget::event(event);
}

bool TBuchungenForm::foreignAccount(const db::Field& account) const {
    return !account.isNull() && forms.accounts && forms.accounts->isForeignAccount(account.asInteger());
}

void TBuchungenForm::FormActivate() {
    // Reopening would throw away a booking that is being typed.
    if (beingEdited(TableBuchung)) return;
    TableBuchung.close();
    QueryMitarbeiter.close();
    if (!databaseConnected()) return;
    // The administrator sees every booking: nothing to filter.
    TableBuchung.setFiltered(!user.adminMode);
    QueryMitarbeiter.open();
    TableBuchung.open();
    TableBuchung.last();
}

void TBuchungenForm::addBooking(int debitAccount, int creditAccount, double amount) {
    if (!TableBuchung.active()) TableBuchung.open();
    TableBuchung.insert();
    TableBuchung.fieldByName("SOLL_KONTO").setAsInteger(debitAccount);
    TableBuchung.fieldByName("HABEN_KONTO").setAsInteger(creditAccount);
    TableBuchung.fieldByName("BETRAG").setAsCurrency(amount);
    try {
        TableBuchung.post();
    } catch (...) {
        TableBuchung.cancel();
        throw;
    }
}

void TBuchungenForm::TableBuchungAfterInsert() {
    takeNextId(TableBuchung);
    TableBuchung.fieldByName("DATUM").setAsDateTime(Clock::nowDays());
}

void TBuchungenForm::TableBuchungBeforePost() {
    if (user.adminMode) return;
    if (foreignAccount(TableBuchung.fieldByName("SOLL_KONTO")))
        throw ApplicationError("Kein Zugriff auf das SOLL-Konto");
    if (foreignAccount(TableBuchung.fieldByName("HABEN_KONTO")))
        throw ApplicationError("Kein Zugriff auf das HABEN-Konto");
}

// Money is kept in whole cents; a booking moves a positive amount between two accounts.
void TBuchungenForm::checkAmountAndAccounts() {
    db::Field& amount = TableBuchung.fieldByName("BETRAG");
    if (!amount.isNull()) {
        const long long cents = std::llround(amount.asCurrency() * 100);
        if (cents <= 0) throw ApplicationError("Der Betrag muss größer als 0 sein"_ansi);
        amount.setAsCurrency(static_cast<double>(cents) / 100);
    }
    const db::Field& debit = TableBuchung.fieldByName("SOLL_KONTO");
    const db::Field& credit = TableBuchung.fieldByName("HABEN_KONTO");
    if (!debit.isNull() && !credit.isNull() && debit.asInteger() == credit.asInteger())
        throw ApplicationError("SOLL- und HABEN-Konto müssen verschieden sein"_ansi);
}

void TBuchungenForm::TableBuchungAfterPost() {
    TableBuchung.flushBuffers();
    if (!forms.accounts) return;
    forms.accounts->QueryHaben.close();
    forms.accounts->QuerySoll.close();
    forms.accounts->QueryVerkauf.close();
}

void TBuchungenForm::TableBuchungFilterRecord(bool& accept) {
    accept = user.adminMode || (!foreignAccount(TableBuchung.fieldByName("SOLL_KONTO")) &&
                             !foreignAccount(TableBuchung.fieldByName("HABEN_KONTO")));
}
