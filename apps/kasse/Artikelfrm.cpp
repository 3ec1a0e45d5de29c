#include "apps/kasse/Artikelfrm.h"

#include "apps/kasse/Apperror.h"
#include "apps/kasse/Mdichild.h"
#include "apps/kasse/Tilldb.h"
#include "core/datetime.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/dbnavigator.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>

#include <optional>

using namespace vesk;
using Button = ui::DBNavigator::Button;

namespace {

bool editing(const db::DataSet& table) {
    return table.state() == db::dsEdit || table.state() == db::dsInsert;
}

bool tillDatabaseConnected() {
    const db::Database* database = db::Session::defaultSession().findDatabase(tillDatabaseName);
    return database && database->connected();
}

// An article's prices and pack unit as the database holds them now.
struct ArticleRow {
    double salePrice = 0;
    double partyPrice = 0;
    int packUnit = 0;
};

std::optional<ArticleRow> readArticle(int articleId) {
    db::Query query;
    query.setDatabaseName(tillDatabaseName);
    query.setSQL("select VERKAUFSPREIS, PARTYPREIS, EINHEIT from ARTIKEL where ID = :id");
    query.paramByName("id").setAsInteger(articleId);
    query.open();
    if (query.eof()) return std::nullopt;
    return ArticleRow{query.field(0).asFloat(), query.field(1).asFloat(), query.field(2).asInteger()};
}

} // namespace

TArtikelForm* ArtikelForm = nullptr;

TArtikelForm::TArtikelForm(QWidget* owner)
    : QWidget(owner), PanelTop(new QWidget(this)), DBNavigatorArtikel(new ui::DBNavigator(PanelTop)),
      PaintBoxBarCode(new QWidget(PanelTop)), ButtonCreateEAN13(new QPushButton("EAN-13", PanelTop)),
      ButtonPrint(new QPushButton("Drucken", PanelTop)), DBNavigatorArtikelCode(new ui::DBNavigator(this)),
      DBGridArtikel(new ui::DBGrid(this)), DBGridBarCodes(new ui::DBGrid(this)) {
    setObjectName("ArtikelForm");
    setWindowTitle("Artikel");

    setUpTable(TableArtikel, "TableArtikel", "ARTIKEL", "ARTIKEL_NAME_IDX");
    setUpTable(TableArtikelCode, "TableArtikelCode", "ARTIKEL_CODE", "ARTIKEL");
    TableArtikelCode.setMasterSource(&TableArtikel);
    TableArtikelCode.setMasterFields("ID");
    addFields();
    keepTillRules(TableArtikel);
    keepTillRules(TableArtikelCode);
    TableArtikel.beforeDelete = [this](db::DataSet&) { TableArtikelBeforeDelete(); };
    TableArtikel.onCalcFields = [this](db::DataSet&) { TableArtikelCalcFields(); };
    TableArtikelCode.beforeInsert = [this](db::DataSet&) { TableArtikelCodeBeforeInsert(); };
    setUpQuery(QueryVerkauf, "QueryVerkauf",
               {"select va.ARTIKEL, sum( va.MENGE ) as MENGE, min( v.DATUM ) as MIN_DATUM",
                "from VERKAUF_ARTIKEL va, VERKAUF v", "where va.VERKAUF = v.ID", "group by va.artikel",
                "order by va.artikel"});
    setUpQuery(QueryLieferung, "QueryLieferung",
               {"select ARTIKEL, sum( menge ) as MENGE", "from lieferung_artikel", "group by artikel",
                "order by artikel"});
    setUpQuery(QueryArtikelCode, "QueryArtikelCode",
               {"select ARTIKEL from ARTIKEL_CODE", "where CODE = :theCode"});
    layOut();
}

void TArtikelForm::addFields() {
    using namespace db;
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
    callOnActivation(this, event, [this] { FormActivate(); });
    return QWidget::event(event);
}

void TArtikelForm::FormActivate() {
    // Reopening would throw away an article or code that is being typed.
    if (!editing(TableArtikel) && !editing(TableArtikelCode)) {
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

void TArtikelForm::TableArtikelBeforeDelete() {
    if (articleStock(TableArtikel.fieldByName("ID").asInteger()) != 0)
        throw ApplicationError("Es gibt noch einen Warenbestand");
}

void TArtikelForm::TableArtikelCodeBeforeInsert() {
    if (TableArtikel.state() == db::dsInsert) TableArtikel.post();
}

void TArtikelForm::TableArtikelCalcFields() {
    int stock = TableArtikel.fieldByName("BESTAND").asInteger();
    const int id = TableArtikel.fieldByName("ID").asInteger();
    int sold = 0;
    double first = 0;
    double days = 0;
    if (!QueryVerkauf.active()) QueryVerkauf.open();
    if (QueryVerkauf.locate("ARTIKEL", {id})) {
        sold = QueryVerkauf.fieldByName("MENGE").asInteger();
        first = QueryVerkauf.fieldByName("MIN_DATUM").asDateTime();
        stock -= sold;
        days = Clock::nowDays() - first;
    }
    if (!QueryLieferung.active()) QueryLieferung.open();
    if (QueryLieferung.locate("ARTIKEL", {id})) stock += QueryLieferung.fieldByName("MENGE").asInteger();

    const double perDay = days > 1 ? sold / days : 0;
    TableArtikel.fieldByName("SOLL_BESTAND").setAsInteger(stock);
    TableArtikel.fieldByName("VERKAUF").setAsFloat(perDay);
    TableArtikel.fieldByName("RESTZEIT").setAsFloat(perDay != 0 ? stock / perDay : 0);
    if (first != 0)
        TableArtikel.fieldByName("START").setAsDateTime(first);
    else
        TableArtikel.fieldByName("START").clear();
}

int TArtikelForm::findArticleByCode(const STRING& code) {
    QueryArtikelCode.paramByName("theCode").setAsString(code);
    QueryArtikelCode.open();
    const int id = QueryArtikelCode.eof() ? -1 : QueryArtikelCode.fieldByName("ARTIKEL").asInteger();
    QueryArtikelCode.close();
    return id;
}

bool TArtikelForm::locateArticle(int articleId) {
    const auto currentId = [this] {
        return TableArtikel.active() && !TableArtikel.isEmpty() ? TableArtikel.fieldByName("ID").asInteger()
                                                                : -1;
    };
    // Moving would post or drop what the user is typing: the grid stays where it is.
    if (editing(TableArtikel) || editing(TableArtikelCode)) return currentId() == articleId;
    TableArtikel.disableControls();
    try {
        if (currentId() != articleId) {
            if (!TableArtikel.indexName().isEmpty() || !TableArtikel.active()) {
                TableArtikelCode.close();
                TableArtikel.close();
                TableArtikel.setIndexName("");
                TableArtikel.open();
            }
            TableArtikel.setKey();
            TableArtikel.fieldByName("ID").setAsInteger(articleId);
            TableArtikel.gotoNearest();
        }
    } catch (...) {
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
    const std::optional<ArticleRow> article = readArticle(articleId);
    if (!article) return 0;
    return party && article->partyPrice != 0 ? article->partyPrice : article->salePrice;
}

int TArtikelForm::getPackUnit(int articleId) {
    const std::optional<ArticleRow> article = readArticle(articleId);
    return article && article->packUnit != 0 ? article->packUnit : 1;
}
