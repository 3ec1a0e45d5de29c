/*
 * Builds the till's articles window: a grid of ARTIKEL rows with a grid of their ARTIKEL_CODE
 * rows, barcode drawing, label printing, and CSV export and import of prices. The constructor
 * wires table hooks, aggregate queries and layout; FormActivate reopens everything each time the
 * window is activated, unless a row is being typed. Deleting an article runs through three hooks
 * that share deleteBegun and deletedCodes: beforeDelete starts the transaction and removes the
 * codes, and afterDelete or onDeleteError ends it. Price and pack-unit lookups for other windows
 * go to the articles object, not to the grid.
 */
#include "apps/kasse/Artikelfrm.h"

#include "apps/kasse/Ean.h"
#include "apps/kasse/Labels.h"
#include "apps/kasse/Mdichild.h"
#include "apps/kasse/till/Apperror.h"
#include "apps/kasse/till/Tilldb.h"
#include "core/csv.h"
#include "core/datetime.h"
#include "core/files.h"
#include "core/numbers.h"
#include "dbtools/export/csvexport.h"
#include "platform/db/driver.h"
#include "platform/ui/application.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/dbnavigator.h"
#include "platform/ui/paintbox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>

#include <charconv>
#include <cmath>
#include <fstream>
#include <optional>

using namespace vesk;
using Button = ui::DBNavigator::Button;

namespace {

// False both when no database of that name is registered and when it is not connected;
// FormActivate then leaves the tables closed.
bool tillDatabaseConnected() {
    const db::Database* database = db::Session::defaultSession().findDatabase(tillDatabaseName);
    return database && database->connected();
}

const char* const csvFilter = "CSV-Dateien (*.csv *.CSV)";

} // namespace

TArtikelForm::TArtikelForm(till::Articles& articles, till::Deliveries& deliveries, const TillForms& forms,
                           QWidget* owner)
    : QWidget(owner), PanelTop(new QWidget(this)), DBNavigatorArtikel(new ui::DBNavigator(PanelTop)),
      PaintBoxBarCode(new ui::PaintBox(PanelTop)), ButtonCreateEAN13(new QPushButton("EAN-13", PanelTop)),
      ButtonPrint(new QPushButton("Drucken", PanelTop)), DBNavigatorArtikelCode(new ui::DBNavigator(this)),
      DBGridArtikel(new ui::DBGrid(this)), DBGridBarCodes(new ui::DBGrid(this)),
      SaveDialog(ui::FileDialog::Kind::save, "Artikel Export...", csvFilter, "CSV"),
      OpenDialog(ui::FileDialog::Kind::open, "Artikel Import...", csvFilter, "CSV"), articles(articles),
      deliveries(deliveries), forms(forms) {
    setObjectName("ArtikelForm");
    setWindowTitle("Artikel");

    setUpTable(TableArtikel, "TableArtikel", "ARTIKEL", "ARTIKEL_NAME_IDX");
    setUpTable(TableArtikelCode, "TableArtikelCode", "ARTIKEL_CODE", "ARTIKEL");
    // The codes table shows only the codes of the current article row, matched on its ID, and
    // follows the article grid as it moves.
    TableArtikelCode.setMasterSource(&TableArtikel);
    TableArtikelCode.setMasterFields("ID");
    addFields();
    keepTillRules(TableArtikel);
    keepTillRules(TableArtikelCode);
    // checkCents throws on a price finer than a cent, which stops the post and leaves the row in
    // edit.
    TableArtikel.beforePost = [](db::DataSet& record) { checkCents(record); };
    // These three hooks run in order around one delete: beforeDelete opens the transaction, then
    // either afterDelete commits it or onDeleteError rolls it back.
    TableArtikel.beforeDelete = [this](db::DataSet&) { TableArtikelBeforeDelete(); };
    TableArtikel.afterDelete = [this](db::DataSet&) { TableArtikelAfterDelete(); };
    TableArtikel.onDeleteError = [this](db::DataSet&) { endArticleDelete(false); };
    TableArtikel.onCalcFields = [this](db::DataSet&) { TableArtikelCalcFields(); };
    TableArtikelCode.beforeInsert = [this](db::DataSet&) { TableArtikelCodeBeforeInsert(); };
    // One handler for scrolling, opening, posting and deleting codes, so the EAN-13 button and the
    // barcode picture always match the current code.
    TableArtikelCode.afterScroll = TableArtikelCode.afterOpen = TableArtikelCode.afterPost =
        TableArtikelCode.afterDelete = [this](db::DataSet&) { TableArtikelCodeAfterScroll(); };
    // Per article: total quantity sold and date of the first sale. TableArtikelCalcFields finds
    // rows here with locate.
    setUpQuery(QueryVerkauf, "QueryVerkauf",
               {"select va.ARTIKEL, sum( va.MENGE ) as MENGE, min( v.DATUM ) as MIN_DATUM",
                "from VERKAUF_ARTIKEL va, VERKAUF v", "where va.VERKAUF = v.ID", "group by va.artikel",
                "order by va.artikel"});
    // Total quantity delivered per article, added to the stock in TableArtikelCalcFields.
    setUpQuery(QueryLieferung, "QueryLieferung",
               {"select ARTIKEL, sum( menge ) as MENGE", "from lieferung_artikel", "group by artikel",
                "order by artikel"});
    // Prepared once and run for each CSV row in importArticles with new parameters.
    setUpQuery(QueryArtikelImport, "QueryArtikelImport",
               {"update artikel", "set verkaufspreis = :newPrice,", "\tpartyPreis = :newPartyPrice",
                "where id = :theId"});
    layOut();
}

void TArtikelForm::addFields() {
    using namespace db;
    // BESTAND is the starting stock. The calculated fields have no column and are filled for each
    // row by TableArtikelCalcFields. ID is hidden but required.
    TableArtikel.addField("BEZEICHNUNG", ftString, 255)
        .setDisplayLabel("Bezeichnung")
        .setRequired(true)
        .setDisplayWidth(32);
    TableArtikel.addField("GRUPPEN", ftString, 255).setDisplayLabel("Gruppe").setDisplayWidth(16);
    TableArtikel.addField("BESTAND", ftInteger).setDisplayLabel("Anfangs Bestand");
    TableArtikel.addField("EINHEIT", ftInteger).setDisplayLabel("VE").setDisplayWidth(2);
    TableArtikel.addField("EINKAUFSPREIS", ftCurrency).setDisplayLabel("EK").setDisplayWidth(6);
    TableArtikel.addField("VERKAUFSPREIS", ftCurrency).setDisplayLabel("VK").setDisplayWidth(6);
    TableArtikel.addField("PARTYPREIS", ftCurrency).setDisplayLabel("Partypreis").setDisplayWidth(6);
    TableArtikel.addCalcField("SOLL_BESTAND", ftInteger).setDisplayLabel("Soll Bestand");
    TableArtikel.addField("IST_BESTAND", ftInteger).setDisplayLabel("Ist Bestand");
    TableArtikel.addCalcField("VERKAUF", ftFloat).setDisplayLabel("Verk./Tag").setDisplayFormat("#.##");
    TableArtikel.addCalcField("RESTZEIT", ftFloat).setDisplayLabel("Restzeit").setDisplayFormat("#.##");
    TableArtikel.addCalcField("START", ftDate).setDisplayLabel("Start");
    TableArtikel.addField("ID", ftInteger).setRequired(true).setVisible(false);

    TableArtikelCode.addField("ID", ftInteger).setVisible(false);
    TableArtikelCode.addField("CODE", ftString, 64).setDisplayLabel("Code").setRequired(true);
    TableArtikelCode.addField("ARTIKEL", ftInteger).setVisible(false);
}

void TArtikelForm::layOut() {
    PanelTop->setObjectName("PanelTop");
    DBNavigatorArtikel->setObjectName("DBNavigatorArtikel");
    DBNavigatorArtikel->setDataSet(&TableArtikel);
    PaintBoxBarCode->setObjectName("PaintBoxBarCode");
    PaintBoxBarCode->setFixedSize(160, 40);
    ButtonCreateEAN13->setObjectName("ButtonCreateEAN13");
    ButtonPrint->setObjectName("ButtonPrint");
    PaintBoxBarCode->setOnPaint([this](QPainter& canvas) { PaintBoxBarCodePaint(canvas); });
    connect(ButtonCreateEAN13, &QPushButton::clicked, this,
            ui::guarded([this] { ButtonCreateEAN13Click(); }));
    connect(ButtonPrint, &QPushButton::clicked, this, ui::guarded([this] { ButtonPrintClick(ButtonPrint); }));
    buildPrintMenu();
    DBNavigatorArtikelCode->setObjectName("DBNavigatorArtikelCode");
    DBNavigatorArtikelCode->setDataSet(&TableArtikelCode);
    DBNavigatorArtikelCode->setVisibleButtons({Button::nbInsert, Button::nbDelete, Button::nbEdit,
                                               Button::nbPost, Button::nbCancel, Button::nbRefresh});
    DBGridArtikel->setObjectName("DBGridArtikel");
    DBGridArtikel->setDataSet(&TableArtikel);
    DBGridBarCodes->setObjectName("DBGridBarCodes");
    DBGridBarCodes->setDataSet(&TableArtikelCode);
    DBGridBarCodes->setFixedWidth(161);

    auto* top = new QHBoxLayout(PanelTop);
    top->addWidget(DBNavigatorArtikel);
    top->addWidget(PaintBoxBarCode);
    top->addWidget(ButtonCreateEAN13);
    top->addWidget(ButtonPrint);
    top->addStretch();
    // The codes navigator shares the codes grid's column, so their left edges
    // stay together whatever the window's size.
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PanelTop, 0, 0);
    layout->addWidget(DBNavigatorArtikelCode, 0, 1, Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(DBGridArtikel, 1, 0);
    layout->addWidget(DBGridBarCodes, 1, 1, Qt::AlignLeft);
    layout->setColumnStretch(0, 1);
    layout->setRowStretch(1, 1);
}

bool TArtikelForm::event(QEvent* event) {
    // Runs FormActivate when the window is activated, then still passes the event to Qt's own
    // handling.
    callOnActivation(this, event, [this] { FormActivate(); });
    return QWidget::event(event);
}

bool TArtikelForm::editing() const {
    return beingEdited(TableArtikel) || beingEdited(TableArtikelCode);
}

void TArtikelForm::FormActivate() {
    // Reopening would throw away an article or code that is being typed.
    if (!beingEdited(TableArtikel) && !beingEdited(TableArtikelCode)) {
        // Closing the aggregate queries makes the next calculation re-run their sums. The codes
        // table is closed before its master. The name index is restored because locateArticle
        // clears it to search by ID.
        QueryVerkauf.close();
        QueryLieferung.close();
        TableArtikelCode.close();
        TableArtikel.close();
        TableArtikel.setIndexName("ARTIKEL_NAME_IDX");
        if (tillDatabaseConnected()) {
            TableArtikel.open();
            TableArtikelCode.open();
        }
    }
}

// The article's codes go with it in one transaction, so that none of them
// is left to sell an article that no longer exists.
void TArtikelForm::TableArtikelBeforeDelete() {
    const int id = TableArtikel.fieldByName("ID").asInteger();
    // The stock check throws before any transaction starts, so nothing has to be undone.
    if (articleStock(id) != 0) throw ApplicationError("Es gibt noch einen Warenbestand");
    db::Database& database = *TableArtikel.database();
    // Only a transaction this delete started is committed or rolled back by endArticleDelete; a
    // transaction that was already open is left to whoever opened it.
    deleteBegun = !database.inTransaction();
    if (deleteBegun) database.startTransaction();
    try {
        // Read before the delete, so afterDelete can hand the removed codes to onCodesDeleted.
        deletedCodes = codesOf(id);
        db::Query codes;
        codes.setDatabaseName(tillDatabaseName);
        codes.setSQL("delete from ARTIKEL_CODE where ARTIKEL = :id");
        codes.paramByName("id").setAsInteger(id);
        codes.execSQL();
    } catch (...) {
        // If onDeleteError also fires for this throw, its second call returns at once, because
        // deleteBegun is already false.
        endArticleDelete(false);
        throw;
    }
}

void TArtikelForm::TableArtikelAfterDelete() {
    // Commits before telling listeners, so they never hear about codes whose removal could still
    // be rolled back. The callback also fires when an outer transaction was kept open.
    endArticleDelete(true);
    if (onCodesDeleted && !deletedCodes.empty()) onCodesDeleted(deletedCodes);
    deletedCodes.clear();
}

void TArtikelForm::endArticleDelete(bool done) {
    if (!deleteBegun) return;
    deleteBegun = false;
    db::Database& database = *TableArtikel.database();
    if (done) {
        database.commit();
        return;
    }
    // On failure the rollback restores the codes, so no listener may hear of them.
    deletedCodes.clear();
    try {
        database.rollback();
    } catch (...) {
        // The error that ended the delete is the one to report.
    }
}

std::vector<STRING> TArtikelForm::codesOf(int articleId) {
    db::Query query;
    query.setDatabaseName(tillDatabaseName);
    query.setSQL("select CODE from ARTIKEL_CODE where ARTIKEL = :id");
    query.paramByName("id").setAsInteger(articleId);
    std::vector<STRING> codes;
    for (query.open(); !query.eof(); query.next())
        codes.push_back(query.field(0).asString());
    return codes;
}

void TArtikelForm::TableArtikelCodeBeforeInsert() {
    // An article still being inserted is posted first, so the new code is added to a stored
    // article rather than to an unsaved one.
    if (TableArtikel.state() == db::dsInsert) TableArtikel.post();
}

// Example: BESTAND 10, 4 sold with the first sale 8 days ago, 6 delivered. SOLL_BESTAND = 10 − 4 +
// 6 = 12, VERKAUF = 4 / 8 = 0.5 per day, RESTZEIT = 12 / 0.5 = 24 days.
void TArtikelForm::TableArtikelCalcFields() {
    int stock = TableArtikel.fieldByName("BESTAND").asInteger();
    const int id = TableArtikel.fieldByName("ID").asInteger();
    int sold = 0;
    double first = 0;
    double days = 0;
    // The queries are opened lazily here, because FormActivate closed them.
    if (!QueryVerkauf.active()) QueryVerkauf.open();
    if (QueryVerkauf.locate("ARTIKEL", {id})) {
        sold = QueryVerkauf.fieldByName("MENGE").asInteger();
        first = QueryVerkauf.fieldByName("MIN_DATUM").asDateTime();
        stock -= sold;
        // Days since the first sale, in the day units of the date-time value.
        days = Clock::nowDays() - first;
    }
    if (!QueryLieferung.active()) QueryLieferung.open();
    if (QueryLieferung.locate("ARTIKEL", {id})) stock += QueryLieferung.fieldByName("MENGE").asInteger();

    // Within the first day the rate stays 0 rather than growing from a tiny divisor, and then
    // RESTZEIT is 0 too.
    const double perDay = days > 1 ? sold / days : 0;
    TableArtikel.fieldByName("SOLL_BESTAND").setAsInteger(stock);
    TableArtikel.fieldByName("VERKAUF").setAsFloat(perDay);
    TableArtikel.fieldByName("RESTZEIT").setAsFloat(perDay != 0 ? stock / perDay : 0);
    // first stays 0 when the article has no sale, and then START is left blank.
    if (first != 0)
        TableArtikel.fieldByName("START").setAsDateTime(first);
    else
        TableArtikel.fieldByName("START").clear();
}

int TArtikelForm::findArticleByCode(const STRING& code) {
    return articles.findByCode(code);
}

// Returns whether the grid now stands on the article. currentId gives -1 when the table is closed
// or empty.
bool TArtikelForm::locateArticle(int articleId) {
    const auto currentId = [this] {
        return TableArtikel.active() && !TableArtikel.isEmpty() ? TableArtikel.fieldByName("ID").asInteger()
                                                                : -1;
    };
    // Moving would post or drop what the user is typing: the grid stays where it is.
    if (beingEdited(TableArtikel) || beingEdited(TableArtikelCode)) return currentId() == articleId;
    TableArtikel.disableControls();
    try {
        if (currentId() != articleId) {
            // Searching by ID needs the table without the name index, so it is reopened without
            // it; the codes detail is closed before its master.
            if (!TableArtikel.indexName().isEmpty() || !TableArtikel.active()) {
                TableArtikelCode.close();
                TableArtikel.close();
                TableArtikel.setIndexName("");
                TableArtikel.open();
            }
            TableArtikel.setKey();
            TableArtikel.fieldByName("ID").setAsInteger(articleId);
            // gotoNearest lands on the next ID when the asked one is missing. Example: asking for
            // 42 with only 43 stored stops on 43, and the call returns false.
            TableArtikel.gotoNearest();
        }
    } catch (...) {
        // disableControls and enableControls stay paired, even when the search throws.
        TableArtikel.enableControls();
        throw;
    }
    TableArtikel.enableControls();
    return currentId() == articleId;
}

// The grid follows the article asked for; the figures come from the database,
// so that an article being edited is neither disturbed nor read half-typed.
// Prices and pack units come from the database alone: the sales window asks for
// them on every line, and moving the articles window each time costs its grid.
double TArtikelForm::getArticlePrice(int articleId, bool party) {
    return articles.price(articleId, party);
}

int TArtikelForm::getPackUnit(int articleId) {
    return articles.packUnit(articleId);
}

// Barcodes and labels

namespace {

// Codes beginning with "2666" are the ones the Privat and Bestand-und-Privat label choices select.
bool isOwnCode(const STRING& code) {
    return code.beginsWith("2666");
}

// The first of the article's codes, in the order of the codes grid.
STRING firstCode(int articleId) {
    db::Query query;
    query.setDatabaseName(tillDatabaseName);
    // Gives an empty string when the article has no code. drawLabel then draws no barcode, and
    // isOwnCode is false.
    query.setSQL("select CODE from ARTIKEL_CODE where ARTIKEL = :id order by ID");
    query.paramByName("id").setAsInteger(articleId);
    query.open();
    return query.eof() ? STRING() : query.field(0).asString();
}

} // namespace

void TArtikelForm::buildPrintMenu() {
    // Each menu action passes itself as sender, and ButtonPrintClick tells the choices apart by
    // pointer. A right-click on the print button opens the menu; a plain click prints the current
    // code.
    PopupMenuPrint = new QMenu(this);
    PopupMenuPrint->setObjectName("PopupMenuPrint");
    auto item = [this](const char* name, const char* caption) {
        QAction* action = PopupMenuPrint->addAction(caption);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, ui::guarded([this, action] { ButtonPrintClick(action); }));
        return action;
    };
    Aktuelles1 = item("Aktuelles1", "Aktuelles");
    Privat1 = item("Privat1", "Privat");
    Bestand1 = item("Bestand1", "Bestand");
    BestandUndPrivat1 = item("BestandUndPrivat1", "Bestand und Privat");
    AktuelleGruppe1 = item("AktuelleGruppe1", "Aktuelle Gruppe");
    ButtonPrint->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ButtonPrint, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenuPrint->popup(ButtonPrint->mapToGlobal(at)); });
}

STRING TArtikelForm::currentCode() const {
    // Empty when the codes table is closed or has no row, so callers can test its length without
    // checking the table.
    if (!TableArtikelCode.active() || TableArtikelCode.isEmpty()) return {};
    return TableArtikelCode.fieldByName("CODE").asString();
}

void TArtikelForm::TableArtikelCodeAfterScroll() {
    const STRING code = currentCode();
    // Also enabled for an empty code, which lets an article without a code get one.
    ButtonCreateEAN13->setEnabled(!isValidEAN8(code) && !isValidEAN13(code));
    PaintBoxBarCode->update();
}

void TArtikelForm::PaintBoxBarCodePaint(QPainter& canvas) {
    const STRING code = currentCode();
    const QRect box = PaintBoxBarCode->rect();
    // Only the length picks the symbology; a code of any other length leaves the box blank.
    if (code.strlen() == 13)
        drawEAN13(canvas, code, 0, 0, box.width(), box.height());
    else if (code.strlen() == 8)
        drawEAN8(canvas, code, 0, 0, box.width(), box.height());
}

void TArtikelForm::ButtonCreateEAN13Click() {
    // The article is posted first, so its stored ID is the one the code is built from.
    if (TableArtikel.state() == db::dsInsert) TableArtikel.post();
    if (!TableArtikel.active() || TableArtikel.isEmpty()) return;
    const STRING code = articleEAN13(TableArtikel.fieldByName("ID").asInteger());
    // A code that fails validation is not stored. Posting a stored one runs
    // TableArtikelCodeAfterScroll as well.
    if (!isValidEAN13(code)) return;
    TableArtikelCode.insert();
    TableArtikelCode.fieldByName("CODE").setAsString(code);
    TableArtikelCode.post();
    ButtonCreateEAN13->setEnabled(false);
    PaintBoxBarCode->update();
}

void TArtikelForm::ButtonPrintClick(QObject* sender) {
    PrintJob job(this);
    // Nothing happens when the print job does not start, for example when the printer dialog is
    // cancelled.
    if (!job.started()) return;
    const LabelSizes sizes = labelSizes(job.printer);
    auto label = [&](const STRING& code, int top) {
        drawLabel(job.canvas, code, sizes.offsetX, top, sizes.labelWidth, sizes.labelHeight,
                  sizes.barcodeWidth, sizes.barcodeHeight);
    };
    if (sender == ButtonPrint || sender == Aktuelles1) {
        label(currentCode(), sizes.offsetY);
        return;
    }
    const STRING group = TableArtikel.fieldByName("GRUPPEN").asString();
    const int current = TableArtikel.fieldByName("ID").asInteger();
    // The Aktuelle Gruppe choice falls through to the group comparison. inStock reads the starting
    // stock BESTAND, not SOLL_BESTAND.
    auto wanted = [&](const STRING& code) {
        const bool inStock = TableArtikel.fieldByName("BESTAND").asInteger() > 0;
        if (sender == Privat1) return isOwnCode(code);
        if (sender == Bestand1) return inStock;
        if (sender == BestandUndPrivat1) return isOwnCode(code) && inStock;
        return TableArtikel.fieldByName("GRUPPEN").asString() == group;
    };
    int y = sizes.offsetY;
    TableArtikel.disableControls();
    try {
        for (TableArtikel.first(); !TableArtikel.eof(); TableArtikel.next()) {
            const STRING code = firstCode(TableArtikel.fieldByName("ID").asInteger());
            if (!wanted(code)) continue;
            // Example: offsetY 10, labelHeight 100, gap 5, pageHeight 300. Labels go at 10 and
            // 115; the next would end at 320, past 300, so a new page starts at 10.
            if (y + sizes.labelHeight > sizes.pageHeight) {
                job.printer.newPage();
                y = sizes.offsetY;
            }
            label(code, y);
            y += sizes.labelHeight + sizes.gap;
        }
        // Goes back to the article that was current before the walk over all rows.
        TableArtikel.locate("ID", {current});
    } catch (...) {
        TableArtikel.enableControls();
        throw;
    }
    TableArtikel.enableControls();
}

void TArtikelForm::drawLabel(QPainter& canvas, const STRING& code, int left, int top, int labelWidth,
                             int labelHeight, int barcodeWidth, int barcodeHeight) {
    // The small text is a quarter of the barcode height. Lines fall at multiples of the line
    // height lh: the title at 1, the name at 4, the barcode from 6.
    useLabelFont(canvas, barcodeHeight / 4);
    useLabelPen(canvas);
    canvas.drawRect(left, top, labelWidth, labelHeight);
    const int lh = canvas.fontMetrics().height();
    // drawLabel reads the name from the current article row, which is the row being walked while
    // labels are printed.
    const STRING name = TableArtikel.fieldByName("BEZEICHNUNG").asString();
    drawTextAt(canvas, left + lh, top + lh, "Nordstadt-Verein - Etikett");
    drawTextAt(canvas, left + lh, top + 2 * lh, "Artikel");
    drawTextAt(canvas, left + lh, top + 4 * lh, name);
    if (code.strlen() == 13)
        drawEAN13(canvas, code, left + lh, top + 6 * lh, barcodeWidth, barcodeHeight);
    else if (code.strlen() == 8)
        drawEAN8(canvas, code, left + lh, top + 6 * lh, barcodeWidth, barcodeHeight);
    useLabelFont(canvas, barcodeHeight);
    // The name is drawn a second time, in a font as tall as the barcode, to the right of the label
    // box.
    drawTextAt(canvas, left + labelWidth + lh, top + labelHeight - barcodeHeight, name);
}

void TArtikelForm::transferInventory() {
    // The articles window keeps its rows on a failure: the rollback leaves them as they are.
    deliveries.transferInventory();
    // Reopens the tables so the figures show the transfer; when transferInventory throws, this
    // reopen is skipped.
    FormActivate();
}

// Article export and import

namespace {

// The decimal number at the start of a text, "." as decimal point: leading
// blanks skipped, an optional sign; 0 when there is none or it is not finite.
double leadingDecimal(const STRING& text) {
    const char* p = text.c_str();
    const char* end = p + text.strlen();
    while (*p == ' ' || *p == '\t')
        ++p;
    // std::from_chars takes no '+', so one is skipped here. In "+-3" the '+' is kept, the parse
    // fails, and the result is 0.
    if (*p == '+' && p[1] != '-') ++p;
    double value = 0;
    // On a failed parse value keeps its 0. Example: " 12.50x" gives 12.5. A parsed "inf" is turned
    // into 0 by the finiteness test.
    std::from_chars(p, end, value);
    return std::isfinite(value) ? value : 0;
}

STRING column(FieldSet& record, const char* name) {
    const int at = record.findElement(name);
    // A column missing from the file reads as an empty string, which leadingDecimal turns into 0.
    return at < 0 ? STRING() : record[static_cast<unsigned>(at)].value.toString();
}

} // namespace

void TArtikelForm::exportArticles() {
    if (!SaveDialog.execute(this)) return;
    if (!TableArtikel.active()) TableArtikel.open();
    // -1 marks an empty table; the position is restored after the export whether or not it fails.
    const int current = TableArtikel.isEmpty() ? -1 : TableArtikel.fieldByName("ID").asInteger();
    TableArtikel.disableControls();
    try {
        exportCSV(TableArtikel, SaveDialog.fileName, CsvText::asStored);
    } catch (...) {
        TableArtikel.locate("ID", {current});
        TableArtikel.enableControls();
        throw;
    }
    TableArtikel.locate("ID", {current});
    TableArtikel.enableControls();
}

void TArtikelForm::importArticles() {
    if (!OpenDialog.execute(this)) return;
    // Opened before the tables are closed, so a file that cannot be read leaves the window as it
    // was.
    std::ifstream in(systemName(OpenDialog.fileName).c_str(), std::ios::binary);
    if (!in) throw OpenReadError(OpenDialog.fileName);
    TableArtikelCode.close();
    TableArtikel.close();
    ArrayOfStrings names;
    // The first record holds the column names. Values are then found by name, so the order of the
    // columns does not matter.
    readCsvRecord(in, names);
    db::Database& database = db::Session::defaultSession().openDatabase(tillDatabaseName);
    database.startTransaction();
    try {
        FieldSet record;
        // Reading stops at end of file or on a stream error. All rows before that are committed
        // together.
        while (in.good()) {
            readCsvFieldSet(in, names, record);
            const std::int64_t id = leadingNumber(column(record, "ID"));
            const double price = leadingDecimal(column(record, "verkaufsPreis"));
            // A price of 0 leaves the article as it is, its party price included.
            if (id == 0 || price == 0) continue;
            const double partyPrice = leadingDecimal(column(record, "partyPreis"));
            // A price finer than a cent refuses the whole file.
            checkCents(price, "verkaufsPreis");
            checkCents(partyPrice, "partyPreis");
            QueryArtikelImport.paramByName("newPrice").setAsFloat(price);
            QueryArtikelImport.paramByName("newPartyPrice").setAsFloat(partyPrice);
            QueryArtikelImport.paramByName("theId").setAsLargeInt(id);
            QueryArtikelImport.execSQL();
        }
        database.commit();
    } catch (...) {
        // Any throw, from checkCents or from the database, rolls back every row already updated.
        database.rollback();
        throw;
    }
    // After the commit the connection is flushed and the session reopened before FormActivate
    // reopens the tables, so the grid shows the new prices.
    database.connection().flush();
    db::Session::defaultSession().reopen();
    if (forms.bringToFront) forms.bringToFront(this);
    FormActivate();
}
