#include "apps/kasse/Verkauffrm.h"

#include "apps/kasse/Tilldb.h"
#include "platform/ui/dbcontrols.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/dbnavigator.h"
#include "platform/ui/pagecontrol.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSplitter>
#include <QVBoxLayout>

using namespace vesk;

TVerkaufForm* VerkaufForm = nullptr;

TVerkaufForm::TVerkaufForm(QWidget* owner)
    : QWidget(owner), Splitter1(new QSplitter(this)), PanelLeft(new QWidget(Splitter1)),
      DBNavigatorVerkauf(new ui::DBNavigator(PanelLeft)), CheckBoxParty(new QCheckBox("Party", PanelLeft)),
      CheckBoxFilter(new QCheckBox("Filter", PanelLeft)), DBGridVerkauf(new ui::DBGrid(PanelLeft)),
      PanelRight(new QWidget(Splitter1)), DBNavigatorVerkaufArtikel(new ui::DBNavigator(PanelRight)),
      EditNumbers(new QLineEdit(PanelRight)), CheckBoxKonto(new QCheckBox("Kontenwechsel", PanelRight)),
      DBTextGesamtpreis(new ui::DBText(PanelRight)), DBGridVerkaufArtikel(new ui::DBGrid(PanelRight)),
      PageControlProducts(new ui::PageControl(PanelRight)), TabSheetTop(PageControlProducts->addPage("Top")),
      TabSheetPrivate(PageControlProducts->addPage("Privat")) {
    setObjectName("VerkaufForm");
    setWindowTitle("Verkauf");

    setUpTable(TableVerkauf, "TableVerkauf", "VERKAUF", "VERKAUF_DATUM_IDX");
    setUpTable(TableVerkaufArtikel, "TableVerkaufArtikel", "VERKAUF_ARTIKEL", "VERKAUF");
    TableVerkaufArtikel.setMasterSource(&TableVerkauf);
    TableVerkaufArtikel.setMasterFields("ID");
    keepTillRules(TableVerkauf);
    keepTillRules(TableVerkaufArtikel);
    setUpQuery(QueryArtikel, "QueryArtikel",
               {"select ID, BEZEICHNUNG, VERKAUFSPREIS, PARTYPREIS", "from ARTIKEL"});
    setUpQuery(QueryMitarbeiter, "QueryMitarbeiter", {"select ID, NAME", "from MITARBEITER"});
    setUpQuery(QueryTopSeller, "QueryTopSeller",
               {"select a.BEZEICHNUNG, a.GRUPPEN, sum(va.MENGE) as MENGE, min(c.CODE) as CODE,",
                "\ta.VERKAUFSPREIS, a.PARTYPREIS", "from artikel_code c",
                "join artikel a on a.id = c.artikel",
                "left outer join verkauf_artikel va on a.id = va.artikel",
                "group by a.BEZEICHNUNG, a.GRUPPEN, ", "\ta.VERKAUFSPREIS, a.PARTYPREIS", "order by 3 desc"});
    setUpQuery(QueryGroups, "QueryGroups",
               {"select distinct GRUPPEN from ARTIKEL where GRUPPEN is not null order by GRUPPEN"});

    Splitter1->setObjectName("Splitter1");
    PanelLeft->setObjectName("PanelLeft");
    DBNavigatorVerkauf->setObjectName("DBNavigatorVerkauf");
    DBNavigatorVerkauf->setDataSet(&TableVerkauf);
    CheckBoxParty->setObjectName("CheckBoxParty");
    CheckBoxFilter->setObjectName("CheckBoxFilter");
    DBGridVerkauf->setObjectName("DBGridVerkauf");
    DBGridVerkauf->setDataSet(&TableVerkauf);
    DBGridVerkauf->setReadOnly(true);
    auto* left = new QVBoxLayout(PanelLeft);
    left->addWidget(DBNavigatorVerkauf);
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(CheckBoxParty);
    boxes->addWidget(CheckBoxFilter);
    boxes->addStretch();
    left->addLayout(boxes);
    left->addWidget(DBGridVerkauf, 1);

    PanelRight->setObjectName("PanelRight");
    DBNavigatorVerkaufArtikel->setObjectName("DBNavigatorVerkaufArtikel");
    DBNavigatorVerkaufArtikel->setDataSet(&TableVerkaufArtikel);
    EditNumbers->setObjectName("EditNumbers");
    CheckBoxKonto->setObjectName("CheckBoxKonto");
    DBTextGesamtpreis->setObjectName("DBTextGesamtpreis");
    DBTextGesamtpreis->setField(&TableVerkauf, "GESAMTPREIS");
    QFont total("Courier New");
    total.setPixelSize(24);
    total.setBold(true);
    DBTextGesamtpreis->setFont(total);
    DBGridVerkaufArtikel->setObjectName("DBGridVerkaufArtikel");
    DBGridVerkaufArtikel->setDataSet(&TableVerkaufArtikel);
    DBGridVerkaufArtikel->setReadOnly(true);
    PageControlProducts->setObjectName("PageControlProducts");
    PageControlProducts->setTabHeight(30);
    PageControlProducts->setFixedHeight(400);
    TabSheetTop->setObjectName("TabSheetTop");
    TabSheetPrivate->setObjectName("TabSheetPrivate");
    auto* right = new QVBoxLayout(PanelRight);
    right->addWidget(DBNavigatorVerkaufArtikel);
    auto* entry = new QHBoxLayout;
    entry->addWidget(EditNumbers, 1);
    entry->addWidget(CheckBoxKonto);
    entry->addWidget(DBTextGesamtpreis);
    right->addLayout(entry);
    right->addWidget(DBGridVerkaufArtikel, 1);
    right->addWidget(PageControlProducts);

    Splitter1->addWidget(PanelLeft);
    Splitter1->addWidget(PanelRight);
    Splitter1->setSizes({337, 600});
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Splitter1);
}
