#include "apps/kasse/Mitarbeiterfrm.h"

#include "apps/kasse/Apperror.h"
#include "apps/kasse/Tilldb.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/dbnavigator.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using namespace vesk;

TMitarbeiterForm* MitarbeiterForm = nullptr;

TMitarbeiterForm::TMitarbeiterForm(QWidget* owner)
    : QWidget(owner), PanelTop(new QWidget(this)), DBNavigatorMitarbeiter(new ui::DBNavigator(PanelTop)),
      PaintBoxBarCode(new QWidget(PanelTop)), ButtonCreateEAN8(new QPushButton("EAN-8", PanelTop)),
      ButtonPrint(new QPushButton("Drucken", PanelTop)), DBGridMitarbeiter(new ui::DBGrid(this)) {
    setObjectName("MitarbeiterForm");
    setWindowTitle("Mitarbeiter");

    setUpTable(TableMitarbeiter, "TableMitarbeiter", "MITARBEITER", "MA_NAME_IDX");
    keepTillRules(TableMitarbeiter);
    setUpQuery(QuerySoll, "QuerySoll",
               {"select SOLL_KONTO, SUM( BETRAG ) as BETRAG", "from BUCHUNG", "group by SOLL_KONTO",
                "order by SOLL_KONTO"});
    setUpQuery(QueryHaben, "QueryHaben",
               {"select HABEN_KONTO, SUM( BETRAG ) as BETRAG", "from BUCHUNG", "group by HABEN_KONTO",
                "order by HABEN_KONTO"});
    setUpQuery(QueryVerkauf, "QueryVerkauf",
               {"select MITARBEITER, SUM( GESAMTPREIS ) as GESAMTPREIS", "from VERKAUF",
                "group by MITARBEITER", "order by MITARBEITER"});

    PanelTop->setObjectName("PanelTop");
    DBNavigatorMitarbeiter->setObjectName("DBNavigatorMitarbeiter");
    DBNavigatorMitarbeiter->setDataSet(&TableMitarbeiter);
    PaintBoxBarCode->setObjectName("PaintBoxBarCode");
    PaintBoxBarCode->setFixedSize(160, 40);
    ButtonCreateEAN8->setObjectName("ButtonCreateEAN8");
    ButtonPrint->setObjectName("ButtonPrint");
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

int TMitarbeiterForm::findOrCreateAccount(const STRING& code, const STRING& name, double& balance) {
    const int found = findAccountId(code);
    if (found > 0) {
        balance = accountBalance(found);
        return found;
    }
    if (!TableMitarbeiter.active()) TableMitarbeiter.open();
    TableMitarbeiter.insert();
    try {
        TableMitarbeiter.fieldByName("CODE").setAsString(code);
        TableMitarbeiter.fieldByName("NAME").setAsString(name);
        TableMitarbeiter.post();
    } catch (const LibraryException&) {
        TableMitarbeiter.cancel();
        TableMitarbeiter.close();
        throw ApplicationError("Kann Konto " + name + " nicht ermitteln");
    }
    balance = 0;
    return TableMitarbeiter.fieldByName("ID").asInteger();
}
