#include "apps/kasse/Artikelfrm.h"

#include "apps/kasse/Tilldb.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/dbnavigator.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>

using namespace vesk;
using Button = ui::DBNavigator::Button;

TArtikelForm* ArtikelForm = nullptr;

TArtikelForm::TArtikelForm(QWidget* owner)
    : QWidget(owner), PanelTop(new QWidget(this)), DBNavigatorArtikel(new ui::DBNavigator(PanelTop)),
      PaintBoxBarCode(new QWidget(PanelTop)), ButtonCreateEAN13(new QPushButton("EAN-13", PanelTop)),
      ButtonPrint(new QPushButton("Drucken", PanelTop)),
      DBNavigatorArtikelCode(new ui::DBNavigator(PanelTop)), DBGridArtikel(new ui::DBGrid(this)),
      DBGridBarCodes(new ui::DBGrid(this)) {
    setObjectName("ArtikelForm");
    setWindowTitle("Artikel");

    setUpTable(TableArtikel, "TableArtikel", "ARTIKEL", "ARTIKEL_NAME_IDX");
    setUpTable(TableArtikelCode, "TableArtikelCode", "ARTIKEL_CODE", "ARTIKEL");
    TableArtikelCode.setMasterSource(&TableArtikel);
    TableArtikelCode.setMasterFields("ID");
    keepTillRules(TableArtikel);
    keepTillRules(TableArtikelCode);
    setUpQuery(QueryVerkauf, "QueryVerkauf",
               {"select va.ARTIKEL, sum( va.MENGE ) as MENGE, min( v.DATUM ) as MIN_DATUM",
                "from VERKAUF_ARTIKEL va, VERKAUF v", "where va.VERKAUF = v.ID", "group by va.artikel",
                "order by va.artikel"});
    setUpQuery(QueryLieferung, "QueryLieferung",
               {"select ARTIKEL, sum( menge ) as MENGE", "from lieferung_artikel", "group by artikel",
                "order by artikel"});
    setUpQuery(QueryArtikelCode, "QueryArtikelCode",
               {"select ARTIKEL from ARTIKEL_CODE", "where CODE = :theCode"});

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
    top->addWidget(DBNavigatorArtikelCode);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PanelTop, 0, 0, 1, 2);
    layout->addWidget(DBGridArtikel, 1, 0);
    layout->addWidget(DBGridBarCodes, 1, 1);
    layout->setColumnStretch(0, 1);
}
