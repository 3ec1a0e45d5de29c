#include "apps/kasse/Buchungfrm.h"

#include "apps/kasse/Tilldb.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/dbnavigator.h"

#include <QVBoxLayout>

using namespace vesk;

TBuchungenForm* BuchungenForm = nullptr;

TBuchungenForm::TBuchungenForm(QWidget* owner)
    : QWidget(owner), DBNavigatorBuchung(new ui::DBNavigator(this)), DBGridBuchung(new ui::DBGrid(this)) {
    setObjectName("BuchungenForm");
    setWindowTitle("Buchungen");

    setUpTable(TableBuchung, "TableBuchung", "BUCHUNG", "BUCHUNG_DATUM_IDX");
    keepTillRules(TableBuchung);
    setUpQuery(QueryMitarbeiter, "QueryMitarbeiter",
               {"select ID, NAME", "from MITARBEITER", "order by name"});

    DBNavigatorBuchung->setObjectName("DBNavigatorBuchung");
    DBNavigatorBuchung->setDataSet(&TableBuchung);
    DBGridBuchung->setObjectName("DBGridBuchung");
    DBGridBuchung->setDataSet(&TableBuchung);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(DBNavigatorBuchung);
    layout->addWidget(DBGridBuchung, 1);
}
