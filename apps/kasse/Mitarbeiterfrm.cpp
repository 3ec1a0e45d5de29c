/*
 * A window of staff and customer accounts whose shown balance is the opening balance, less debit
 * bookings, plus credit bookings and sales. These come from three sum queries grouped per account.
 * The queries are closed whenever bookings change or the window activates, so the next calculated
 * balance reads them again. Other parts of the till look up accounts here by ID or code; the table
 * only moves while nothing is being edited. The window also creates EAN-8 member card codes, draws
 * them and prints a card. Administrator mode decides whether the table can be edited and whether
 * the opening balance is visible.
 */
#include "apps/kasse/Mitarbeiterfrm.h"

#include "apps/common/Config.h"
#include "apps/kasse/Ean.h"
#include "apps/kasse/Labels.h"
#include "apps/kasse/Mdichild.h"
#include "apps/kasse/till/Apperror.h"
#include "apps/kasse/till/Tilldb.h"
#include "platform/db/driver.h"
#include "platform/ui/application.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/dbnavigator.h"
#include "platform/ui/paintbox.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <string>

using namespace vesk;

namespace {

// False when the default session has no till database or it is not connected.
bool tillDatabaseConnected() {
    const db::Database* database = db::Session::defaultSession().findDatabase(tillDatabaseName);
    return database && database->connected();
}

// The sum a sum query holds for the account; 0 when it has none.
double sumOf(db::Query& sums, const char* accountField, int accountId, const char* sumField) {
    // The query is opened lazily, so the first balance after closeSums runs it again.
    if (!sums.active()) sums.open();
    return db::valueAsFloat(sums.lookup(accountField, {accountId}, sumField));
}

} // namespace

TMitarbeiterForm::TMitarbeiterForm(till::Accounts& accounts, till::Bookings& bookings, const TillUser& user,
                                   TConfigDataModule& settings, QWidget* owner)
    : QWidget(owner), PanelTop(new QWidget(this)), DBNavigatorMitarbeiter(new ui::DBNavigator(PanelTop)),
      PaintBoxBarCode(new ui::PaintBox(PanelTop)), ButtonCreateEAN8(new QPushButton("EAN-8", PanelTop)),
      ButtonPrint(new QPushButton("Drucken", PanelTop)), DBGridMitarbeiter(new ui::DBGrid(this)),
      accounts(accounts), kasseId(accounts.kasseId), inventurId(accounts.inventurId), bookings(bookings),
      user(user), settings(settings) {
    setObjectName("MitarbeiterForm");
    setWindowTitle("Mitarbeiter");

    setUpTable(TableMitarbeiter, "TableMitarbeiter", "MITARBEITER", "MA_NAME_IDX");
    addFields();
    keepTillRules(TableMitarbeiter);
    // Accounts created elsewhere are shown, but a record being typed is never refreshed away.
    accounts.onCreated = [this] {
        if (TableMitarbeiter.active() && !beingEdited(TableMitarbeiter)) TableMitarbeiter.refresh();
    };
    TableMitarbeiter.beforeOpen = [this](db::DataSet&) { TableMitarbeiterBeforeOpen(); };
    TableMitarbeiter.beforePost = [this](db::DataSet&) { TableMitarbeiterBeforePost(); };
    TableMitarbeiter.beforeDelete = [this](db::DataSet&) { TableMitarbeiterBeforeDelete(); };
    TableMitarbeiter.onCalcFields = [this](db::DataSet&) { TableMitarbeiterCalcFields(); };
    // One handler for scrolling, opening and posting keeps the card code and the button up to
    // date.
    TableMitarbeiter.afterScroll = TableMitarbeiter.afterOpen =
        TableMitarbeiter.afterPost = [this](db::DataSet&) { TableMitarbeiterAfterScroll(); };
    setUpQuery(QuerySoll, "QuerySoll",
               {"select SOLL_KONTO, SUM( BETRAG ) as BETRAG", "from BUCHUNG", "group by SOLL_KONTO",
                "order by SOLL_KONTO"});
    setUpQuery(QueryHaben, "QueryHaben",
               {"select HABEN_KONTO, SUM( BETRAG ) as BETRAG", "from BUCHUNG", "group by HABEN_KONTO",
                "order by HABEN_KONTO"});
    setUpQuery(QueryVerkauf, "QueryVerkauf",
               {"select MITARBEITER, SUM( GESAMTPREIS ) as GESAMTPREIS", "from VERKAUF",
                "group by MITARBEITER", "order by MITARBEITER"});
    layOut();
    // Any booking makes the sums stale; the booking's number is not needed.
    bookings.listen(this, [this](int) { closeSums(); });
}

TMitarbeiterForm::~TMitarbeiterForm() {
    // The listener captures this and is removed with the form.
    bookings.forget(this);
}

void TMitarbeiterForm::addFields() {
    using namespace db;
    TableMitarbeiter.addField("ID", ftInteger).setRequired(true).setVisible(false);
    TableMitarbeiter.addField("CODE", ftString, 64).setDisplayLabel("Code").setDisplayWidth(16);
    TableMitarbeiter.addField("NAME", ftString, 128)
        .setDisplayLabel("Name")
        .setRequired(true)
        .setDisplayWidth(32);
    TableMitarbeiter.addField("USERNAME", ftString, 128).setDisplayLabel("OS Nutzername").setDisplayWidth(16);
    // KONTOSTAND is the opening balance; END_KONTOSTAND is computed from it in
    // TableMitarbeiterCalcFields.
    TableMitarbeiter.addField("KONTOSTAND", ftCurrency).setDisplayLabel("Anfangskontostand");
    TableMitarbeiter.addCalcField("END_KONTOSTAND", ftCurrency).setDisplayLabel("Kontostand");
    TableMitarbeiter.addField("MAX_KREDIT", ftCurrency).setDisplayLabel("Max. Kredit");
}

void TMitarbeiterForm::layOut() {
    PanelTop->setObjectName("PanelTop");
    DBNavigatorMitarbeiter->setObjectName("DBNavigatorMitarbeiter");
    DBNavigatorMitarbeiter->setDataSet(&TableMitarbeiter);
    PaintBoxBarCode->setObjectName("PaintBoxBarCode");
    PaintBoxBarCode->setFixedSize(160, 40);
    ButtonCreateEAN8->setObjectName("ButtonCreateEAN8");
    ButtonPrint->setObjectName("ButtonPrint");
    PaintBoxBarCode->setOnPaint([this](QPainter& canvas) { PaintBoxBarCodePaint(canvas); });
    connect(ButtonCreateEAN8, &QPushButton::clicked, this, ui::guarded([this] { ButtonCreateEAN8Click(); }));
    connect(ButtonPrint, &QPushButton::clicked, this, ui::guarded([this] { ButtonPrintClick(); }));
    DBGridMitarbeiter->setObjectName("DBGridMitarbeiter");
    DBGridMitarbeiter->setDataSet(&TableMitarbeiter);
    auto* top = new QHBoxLayout(PanelTop);
    top->addWidget(DBNavigatorMitarbeiter);
    top->addWidget(PaintBoxBarCode);
    top->addWidget(ButtonCreateEAN8);
    top->addWidget(ButtonPrint);
    top->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PanelTop);
    layout->addWidget(DBGridMitarbeiter, 1);
}

bool TMitarbeiterForm::event(QEvent* event) {
    callOnActivation(this, event, [this] { FormActivate(); });
    return QWidget::event(event);
}

void TMitarbeiterForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

bool TMitarbeiterForm::editing() const {
    return beingEdited(TableMitarbeiter);
}

void TMitarbeiterForm::FormActivate() {
    // Reopening would throw away an account that is being typed.
    if (!beingEdited(TableMitarbeiter)) {
        closeSums();
        TableMitarbeiter.close();
        // Name order again, since showAccountWithCode may have switched to the code index.
        TableMitarbeiter.setIndexName("MA_NAME_IDX");
        // Without a connection the table stays closed.
        if (tillDatabaseConnected()) TableMitarbeiter.open();
    }
}

void TMitarbeiterForm::FormShow() {
    const bool admin = user.adminMode;
    TableMitarbeiter.fieldByName("KONTOSTAND").setVisible(admin);
    // The engine switches read-only only while the table is closed.
    if (TableMitarbeiter.readOnly() == !admin || beingEdited(TableMitarbeiter)) return;
    // The table is reopened only if it was open before.
    const bool wasOpen = TableMitarbeiter.active();
    TableMitarbeiter.close();
    TableMitarbeiter.setReadOnly(!admin);
    if (wasOpen) TableMitarbeiter.open();
}

// The sums stay open once read; closed, the next balance reads them again.
void TMitarbeiterForm::closeSums() {
    QuerySoll.close();
    QueryHaben.close();
    QueryVerkauf.close();
}

void TMitarbeiterForm::TableMitarbeiterBeforeOpen() {
    accounts.forgetForeignAccounts();
}

// The empty code finds Kasse, so every other account gets a code: one posted
// without is given its member card code.
void TMitarbeiterForm::TableMitarbeiterBeforePost() {
    checkCents(TableMitarbeiter);
    db::Field& code = TableMitarbeiter.fieldByName("CODE");
    if (!code.asString().isEmpty()) return;
    const int id = TableMitarbeiter.fieldByName("ID").asInteger();
    // Only when editing the account that the empty code already finds (Kasse) does the code stay
    // empty; a new record always gets one.
    if (TableMitarbeiter.state() == db::dsEdit && findAccountId(STRING()) == id) return;
    // The card code is derived from the account's ID.
    code.setAsString(memberEAN8(id));
}

void TMitarbeiterForm::TableMitarbeiterBeforeDelete() {
    // The balance is compared in whole cents: 0.004 rounds to 0 and may be deleted, while 0.005
    // rounds to 1 and aborts the deletion with the error.
    if (std::llround(accountBalance(TableMitarbeiter.fieldByName("ID").asInteger()) * 100) != 0)
        throw ApplicationError("Konto nicht ausgeglichen!");
}

void TMitarbeiterForm::TableMitarbeiterCalcFields() {
    // A foreign account's balance is left unset.
    if (!user.isForeign(TableMitarbeiter.fieldByName("USERNAME").asString()))
        TableMitarbeiter.fieldByName("END_KONTOSTAND").setAsCurrency(computeBalance());
}

int TMitarbeiterForm::currentId() const {
    // -1 stands for no current record.
    if (!TableMitarbeiter.active() || TableMitarbeiter.isEmpty()) return -1;
    return TableMitarbeiter.fieldByName("ID").asInteger();
}

// The figures always come from the database: the table only moves while
// nothing is being edited in it, so that a pending edit survives the look-up.
bool TMitarbeiterForm::findAccountById(int accountId, double& creditLimit, double& balance,
                                       STRING& userName) {
    // The credit limit and user name come from accounts, not from the table's record.
    if (!findAccount(accountId, creditLimit, userName)) return false;
    balance = accounts.balance(accountId);
    return true;
}

bool TMitarbeiterForm::findAccount(int accountId, double& creditLimit, STRING& userName) {
    if (!TableMitarbeiter.active()) TableMitarbeiter.open();
    // The table is moved only to show the account, and only when it is not there already and
    // nothing is being edited.
    if (!beingEdited(TableMitarbeiter) && currentId() != accountId) {
        // Controls are enabled again on both paths, so a failed locate does not leave the grid
        // frozen.
        TableMitarbeiter.disableControls();
        try {
            TableMitarbeiter.locate("ID", {accountId});
        } catch (...) {
            TableMitarbeiter.enableControls();
            throw;
        }
        TableMitarbeiter.enableControls();
    }
    return readAccount(accountId, creditLimit, userName);
}

bool TMitarbeiterForm::readAccount(int accountId, double& creditLimit, STRING& userName) {
    // When there is no such account the result is false and the outputs are left untouched.
    const std::optional<till::Account> account = accounts.findById(accountId);
    if (!account) return false;
    creditLimit = account->creditLimit;
    userName = account->userName;
    return true;
}

void TMitarbeiterForm::showAccountWithCode(const STRING& code) {
    // A record being edited is never moved away from.
    if (beingEdited(TableMitarbeiter)) return;
    if (TableMitarbeiter.active() && !TableMitarbeiter.isEmpty() &&
        TableMitarbeiter.fieldByName("CODE").asString() == code)
        return;
    TableMitarbeiter.disableControls();
    try {
        // Changing the index needs the table closed. The name compare ignores case.
        if (TableMitarbeiter.indexName().compareCI("MA_CODE_IDX") != 0 || !TableMitarbeiter.active()) {
            TableMitarbeiter.close();
            TableMitarbeiter.setIndexName("MA_CODE_IDX");
            TableMitarbeiter.open();
        }
        // gotoNearest lands on the nearest code in code order when there is no exact match. The
        // returned ID comes from findAccountId, not from the table's position.
        TableMitarbeiter.setKey();
        TableMitarbeiter.fieldByName("CODE").setAsString(code);
        TableMitarbeiter.gotoNearest();
    } catch (...) {
        TableMitarbeiter.enableControls();
        throw;
    }
    TableMitarbeiter.enableControls();
}

int TMitarbeiterForm::findAccountByCode(const STRING& code, double& creditLimit, double& balance) {
    showAccountWithCode(code);
    const int id = findAccountId(code);
    STRING userName;
    // -1 when the code finds no account; the outputs are then left untouched.
    if (id < 0 || !readAccount(id, creditLimit, userName)) return -1;
    balance = accounts.balance(id);
    return id;
}

double TMitarbeiterForm::computeBalance() {
    const int id = TableMitarbeiter.fieldByName("ID").asInteger();
    // With an opening balance of 50.00, debits of 20.00, credits of 5.00 and sales of 12.00, the
    // result is 50 - 20 + 5 + 12 = 47.00.
    return TableMitarbeiter.fieldByName("KONTOSTAND").asFloat() -
           sumOf(QuerySoll, "SOLL_KONTO", id, "BETRAG") + sumOf(QueryHaben, "HABEN_KONTO", id, "BETRAG") +
           sumOf(QueryVerkauf, "MITARBEITER", id, "GESAMTPREIS");
}

bool TMitarbeiterForm::isForeignAccount(int accountId) {
    return accounts.isForeignAccount(accountId, user);
}

int TMitarbeiterForm::findOrCreateAccount(const STRING& code, const STRING& name) {
    return accounts.findOrCreate(code, name);
}

// Member cards

void TMitarbeiterForm::TableMitarbeiterAfterScroll() {
    // With no current record the code is empty.
    cardCode = currentId() < 0 ? STRING() : TableMitarbeiter.fieldByName("CODE").asString();
    const bool valid = isValidEAN8(cardCode);
    // Outside administrator mode the accounts are read-only, and so is their code.
    ButtonCreateEAN8->setEnabled(!valid && !TableMitarbeiter.readOnly());
    // An invalid code is not drawn.
    if (!valid) cardCode = STRING();
    PaintBoxBarCode->update();
}

void TMitarbeiterForm::PaintBoxBarCodePaint(QPainter& canvas) {
    // With no valid code the box stays blank.
    if (!cardCode.isEmpty())
        drawEAN8(canvas, cardCode, 0, 0, PaintBoxBarCode->width(), PaintBoxBarCode->height());
}

void TMitarbeiterForm::ButtonCreateEAN8Click() {
    // An active table is needed, with a current record or one being inserted.
    if (!TableMitarbeiter.active() || (TableMitarbeiter.isEmpty() && !beingEdited(TableMitarbeiter))) return;
    const STRING code = memberEAN8(TableMitarbeiter.fieldByName("ID").asInteger());
    if (!isValidEAN8(code)) return;
    if (!beingEdited(TableMitarbeiter)) TableMitarbeiter.edit();
    TableMitarbeiter.fieldByName("CODE").setAsString(code);
    // Posting runs TableMitarbeiterBeforePost, which keeps a code that is not empty.
    TableMitarbeiter.post();
    cardCode = code;
    ButtonCreateEAN8->setEnabled(false);
    PaintBoxBarCode->update();
}

void TMitarbeiterForm::ButtonPrintClick() {
    // A cancelled dialog gives no job. The painter is declared after the printer, so it is
    // destroyed first and ends the page as this method returns.
    PrintJob job(this);
    if (!job.started()) return;
    const STRING organisation = settings.getString("Organisation", STRING());
    const LabelSizes sizes = labelSizes(job.printer);
    QPainter& canvas = job.canvas;
    // The font is a quarter of the barcode height. Rows are counted in line heights: the
    // organisation is on row 1, the title on row 2, the name on row 4 and the barcode from row 6.
    useLabelFont(canvas, sizes.barcodeHeight / 4);
    useLabelPen(canvas);
    canvas.drawRect(sizes.offsetX, sizes.offsetY, sizes.labelWidth, sizes.labelHeight);
    const int lh = canvas.fontMetrics().height();
    const int x = sizes.offsetX + lh;
    drawTextAt(canvas, x, sizes.offsetY + lh, organisation);
    drawTextAt(canvas, x, sizes.offsetY + 2 * lh, "Mitarbeiter-/Kundenausweis");
    // Without a current record the name is left blank.
    drawTextAt(canvas, x, sizes.offsetY + 4 * lh,
               currentId() < 0 ? STRING() : TableMitarbeiter.fieldByName("NAME").asString());
    drawEAN8(canvas, cardCode, x, sizes.offsetY + 6 * lh, sizes.barcodeWidth, sizes.barcodeHeight);
}
