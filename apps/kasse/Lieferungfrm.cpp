#include "apps/kasse/Lieferungfrm.h"

#include "apps/kasse/Tilldb.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/dbnavigator.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QSplitter>
#include <QVBoxLayout>

using namespace vesk;

TLieferungForm* LieferungForm = nullptr;

TLieferungForm::TLieferungForm(QWidget* owner)
    : QWidget(owner), Splitter1(new QSplitter(this)), PanelLeft(new QWidget(Splitter1)),
      DBNavigatorLieferung(new ui::DBNavigator(PanelLeft)), DBGridLieferung(new ui::DBGrid(PanelLeft)),
      PanelRight(new QWidget(Splitter1)), DBNavigatorLieferungArtikel(new ui::DBNavigator(PanelRight)),
      EditNumbers(new QLineEdit(PanelRight)), DBGridLieferungArtikel(new ui::DBGrid(PanelRight)) {
    setObjectName("LieferungForm");
    setWindowTitle("Lieferung");

    setUpTable(TableLieferung, "TableLieferung", "LIEFERUNG", "LIEFERUNG_DATUM_IDX");
    setUpTable(TableLieferungArtikel, "TableLieferungArtikel", "LIEFERUNG_ARTIKEL", "LIEFERUNG");
    TableLieferungArtikel.setMasterSource(&TableLieferung);
    TableLieferungArtikel.setMasterFields("ID");
    setUpTable(TableArtikel, "TableArtikel", "ARTIKEL", "");
    keepTillRules(TableLieferung);
    keepTillRules(TableLieferungArtikel);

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
}
