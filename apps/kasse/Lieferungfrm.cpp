/*
 * The deliveries window: deliveries on the left, and on the right the lines of the current
 * delivery, which the line table follows through its ID. Text confirmed with Enter in the entry
 * field is an article code, a number of packs or, after a letter, a number of pieces. An article
 * opens an unposted line, and the next quantity completes and posts it. Activation reopens the
 * tables and moves to the newest delivery. When deliveries reports an inventory written elsewhere,
 * both tables are read afresh and placed on that delivery.
 */
#include "apps/kasse/Lieferungfrm.h"

#include "apps/kasse/Mdichild.h"
#include "apps/kasse/till/Tilldb.h"
#include "core/datetime.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/dbnavigator.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/qtext.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QSplitter>
#include <QVBoxLayout>

#include <cmath>

using namespace vesk;

namespace {

// The field turns green while it has the focus and red once it loses it.
const QColor entryGreen(0x55, 0xFF, 0x55);
const QColor entryRed(0xFF, 0x00, 0x00);

// False when the default session has no till database or it is not connected; table work is then
// skipped.
bool databaseConnected() {
    const db::Database* database = db::Session::defaultSession().findDatabase(tillDatabaseName);
    return database && database->connected();
}

// Only ASCII letters count: such a letter before a number marks pieces instead of packs.
bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

TLieferungForm::TLieferungForm(till::Articles& articles, till::Deliveries& deliveries, QWidget* owner)
    : QWidget(owner), Splitter1(new QSplitter(this)), PanelLeft(new QWidget(Splitter1)),
      DBNavigatorLieferung(new ui::DBNavigator(PanelLeft)), DBGridLieferung(new ui::DBGrid(PanelLeft)),
      PanelRight(new QWidget(Splitter1)), DBNavigatorLieferungArtikel(new ui::DBNavigator(PanelRight)),
      EditNumbers(new QLineEdit(PanelRight)), DBGridLieferungArtikel(new ui::DBGrid(PanelRight)),
      articles(articles), deliveries(deliveries) {
    setObjectName("LieferungForm");
    setWindowTitle("Lieferung");

    setUpTable(TableLieferung, "TableLieferung", "LIEFERUNG", "LIEFERUNG_DATUM_IDX");
    setUpTable(TableLieferungArtikel, "TableLieferungArtikel", "LIEFERUNG_ARTIKEL", "LIEFERUNG");
    // The master link on ID makes the line table show only the lines of the current delivery.
    TableLieferungArtikel.setMasterSource(&TableLieferung);
    TableLieferungArtikel.setMasterFields("ID");
    setUpTable(TableArtikel, "TableArtikel", "ARTIKEL", "");
    addFields();
    connectHandlers();

    Splitter1->setObjectName("Splitter1");
    PanelLeft->setObjectName("PanelLeft");
    DBNavigatorLieferung->setObjectName("DBNavigatorLieferung");
    DBNavigatorLieferung->setDataSet(&TableLieferung);
    DBGridLieferung->setObjectName("DBGridLieferung");
    DBGridLieferung->setDataSet(&TableLieferung);
    auto* left = new QVBoxLayout(PanelLeft);
    left->addWidget(DBNavigatorLieferung);
    left->addWidget(DBGridLieferung, 1);

    PanelRight->setObjectName("PanelRight");
    DBNavigatorLieferungArtikel->setObjectName("DBNavigatorLieferungArtikel");
    DBNavigatorLieferungArtikel->setDataSet(&TableLieferungArtikel);
    EditNumbers->setObjectName("EditNumbers");
    DBGridLieferungArtikel->setObjectName("DBGridLieferungArtikel");
    DBGridLieferungArtikel->setDataSet(&TableLieferungArtikel);
    auto* right = new QVBoxLayout(PanelRight);
    right->addWidget(DBNavigatorLieferungArtikel);
    right->addWidget(EditNumbers);
    right->addWidget(DBGridLieferungArtikel, 1);

    Splitter1->addWidget(PanelLeft);
    Splitter1->addWidget(PanelRight);
    Splitter1->setSizes({297, 600});
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Splitter1);
    // The callback captures this, so the destructor clears it.
    deliveries.onInventoryWritten = [this](int delivery) { showDelivery(delivery); };
}

TLieferungForm::~TLieferungForm() {
    // A write reported after the form is gone would otherwise call into a destroyed form.
    deliveries.onInventoryWritten = nullptr;
}

void TLieferungForm::addFields() {
    using namespace db;
    TableLieferung.addField("DATUM", ftDate).setDisplayLabel("Datum");
    TableLieferung.addField("INVENTUR", ftBoolean).setDisplayLabel("Inventur").setReadOnly(true);
    TableLieferung.addField("ID", ftInteger).setRequired(true).setVisible(false);

    TableLieferungArtikel.addField("MENGE", ftInteger).setDisplayLabel("Menge").setRequired(true);
    // Display only: the line's ARTIKEL is matched against ID in TableArtikel, and its BEZEICHNUNG
    // is shown.
    TableLieferungArtikel.addLookupField("AT_BEZ", ftString, 64, "ARTIKEL", TableArtikel, "ID", "BEZEICHNUNG")
        .setDisplayLabel("Artikel");
    TableLieferungArtikel.addField("LIEFERUNG", ftInteger).setRequired(true).setVisible(false);
    TableLieferungArtikel.addField("ARTIKEL", ftInteger).setRequired(true).setVisible(false);
    TableLieferungArtikel.addField("ID", ftInteger).setRequired(true).setVisible(false);
}

void TLieferungForm::connectHandlers() {
    // A new delivery is filled in and posted at once (see TableLieferungAfterInsert).
    TableLieferung.afterInsert = [this](db::DataSet&) { TableLieferungAfterInsert(); };
    TableLieferung.afterPost = [this](db::DataSet&) { TableLieferungAfterPost(); };
    keepTillRules(TableLieferungArtikel);
    EditNumbers->installEventFilter(this);
    // The window brought to the front takes codes at once: its focus is the entry field's.
    setFocusProxy(EditNumbers);
}

bool TLieferungForm::event(QEvent* event) {
    // This only connects the handler when the form is placed in an MDI child window; FormActivate
    // then runs on each activation.
    callOnActivation(this, event, [this] { FormActivate(); });
    return QWidget::event(event);
}

void TLieferungForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

bool TLieferungForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == EditNumbers) {
        // Focus changes, Enter and Escape go to the form's handlers; all other events go to the
        // base class.
        if (entryFieldEvent(*this, event)) return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TLieferungForm::FormShow() {
    // Without a connection the tables stay closed.
    if (!databaseConnected()) return;
    if (!TableArtikel.active()) TableArtikel.open();
    openTables();
    EditNumbers->setFocus();
}

bool TLieferungForm::editing() const {
    return beingEdited(TableLieferung) || beingEdited(TableLieferungArtikel);
}

bool TLieferungForm::dropPendingLine() {
    // The field is cleared even when there is no pending line.
    EditNumbers->clear();
    if (!beingEdited(TableLieferungArtikel)) return false;
    TableLieferungArtikel.cancel();
    return true;
}

void TLieferungForm::FormActivate() {
    if (!databaseConnected()) return;
    openTables();
    // Codes go into the newest delivery, never into the one last looked at;
    // a line being entered stays where it is.
    if (!editing()) TableLieferung.last();
    EditNumbers->setFocus();
    // Articles made since can be looked up from now on.
    TableArtikel.close();
    TableArtikel.open();
}

void TLieferungForm::openTables() {
    if (!TableLieferung.active()) TableLieferung.open();
    if (!TableLieferungArtikel.active()) TableLieferungArtikel.open();
}

void TLieferungForm::TableLieferungAfterInsert() {
    // ID is required, so it must be set before the post below.
    takeNextId(TableLieferung);
    // floor drops the time of day, so only the date is stored.
    TableLieferung.fieldByName("DATUM").setAsDateTime(std::floor(Clock::nowDays()));
    // Posted at once, so the lines entered next have a delivery to refer to.
    TableLieferung.post();
}

void TLieferungForm::TableLieferungAfterPost() {
    TableLieferung.flushBuffers();
    if (TableLieferungArtikel.active()) TableLieferungArtikel.flushBuffers();
    EditNumbers->setFocus();
}

void TLieferungForm::colourEntry(const QColor& colour) {
    QPalette colours = EditNumbers->palette();
    colours.setColor(QPalette::Base, colour);
    EditNumbers->setPalette(colours);
}

void TLieferungForm::EditNumbersEnter() {
    colourEntry(entryGreen);
}

void TLieferungForm::EditNumbersExit() {
    colourEntry(entryRed);
}

void TLieferungForm::EditNumbersKeyPress(char key) {
    // Only Enter is handled; other keys just type. Nothing is done without a connection.
    if ((key != '\r' && key != '\n') || !databaseConnected()) return;
    STRING text = ui::fromQString(EditNumbers->text());
    text.stripBlanks();
    if (text.isEmpty()) return;
    // The field is cleared on success and on failure, so the next scan starts empty; the exception
    // still propagates.
    try {
        // Read again here when the server was away at the activation.
        TableArtikel.open();
        enterText(text);
    } catch (...) {
        EditNumbers->clear();
        throw;
    }
    EditNumbers->clear();
}

void TLieferungForm::enterText(STRING text) {
    // The code lookup comes first, so a number that is an article code is never read as a
    // quantity.
    if (const int article = articles.findByCode(text); article > 0) {
        enterArticle(article);
        return;
    }
    // text is not empty here, since the caller returns on empty text. "s12" becomes pieces with
    // text "12".
    const bool pieces = isLetter(text[0]);
    if (pieces) {
        STRING rest(text.c_str() + 1);
        text = rest.stripBlanks();
    }
    const int quantity = typedQuantity(text);
    // 0 means the rest was no usable quantity, as with "s" followed by nothing.
    if (quantity == 0) {
        ui::messageBox("Artikel nicht gefunden", "Fehler", ui::MessageIcon::Error);
        return;
    }
    enterQuantity(quantity, pieces);
}

bool TLieferungForm::lineHasArticle() const {
    if (!TableLieferungArtikel.active()) return false;
    // While a line is being inserted the table may still be empty, yet the pending line counts.
    if (!beingEdited(TableLieferungArtikel) && TableLieferungArtikel.isEmpty()) return false;
    return !TableLieferungArtikel.fieldByName("ARTIKEL").isNull();
}

// The article waits unposted for its quantity; a delivery is started when there is none.
void TLieferungForm::enterArticle(int article) {
    openTables();
    // With no delivery yet, insert fires TableLieferungAfterInsert, which posts one dated today.
    if (TableLieferung.isEmpty()) TableLieferung.insert();
    // A line that already has an article is left alone and a new one is started; otherwise the
    // line without an article takes this one.
    if (lineHasArticle())
        TableLieferungArtikel.insert();
    else
        TableLieferungArtikel.edit();
    TableLieferungArtikel.fieldByName("ARTIKEL").setAsInteger(article);
}

// A plain number counts packs of the line's article. A quantity without a line
// to take it is dropped: a line without an article could never be posted.
void TLieferungForm::enterQuantity(int quantity, bool pieces) {
    if (!lineHasArticle()) return;
    TableLieferungArtikel.edit();
    // Packs become pieces: "5" for an article with a pack unit of 6 stores 30; "s5" stores 5.
    if (!pieces) quantity *= articles.packUnit(TableLieferungArtikel.fieldByName("ARTIKEL").asInteger());
    TableLieferungArtikel.fieldByName("MENGE").setAsInteger(quantity);
    // Posting ends the line, so the next article code starts a new one.
    TableLieferungArtikel.post();
}

// The lines were written past the tables: they are read afresh, on the delivery that took them.
void TLieferungForm::showDelivery(int delivery) {
    // Both tables are closed so that FormActivate reopens them and reads the lines written past
    // them. FormActivate moves to the newest delivery, and locate then moves to the one written;
    // without a connection the tables stay closed and nothing is located.
    TableLieferungArtikel.close();
    TableLieferung.close();
    FormActivate();
    if (TableLieferung.active()) TableLieferung.locate("ID", {delivery});
}
