#include "apps/kasse/Partyfrm.h"

#include "apps/kasse/Tilldb.h"
#include "platform/ui/dbgrid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace vesk;

TPartyForm* PartyForm = nullptr;

TPartyForm::TPartyForm(QWidget* owner)
    : QDialog(owner), PanelTop(new QWidget(this)), EditFromDate(new QLineEdit(PanelTop)),
      EditToDate(new QLineEdit(PanelTop)), ButtonQueryStart(new QPushButton("Start", PanelTop)),
      ButtonExport(new QPushButton("Export", PanelTop)), DBGridParty(new ui::DBGrid(this)),
      PanelBottom(new QWidget(this)), LabelResult(new QLabel("Ergebnis", PanelBottom)) {
    setObjectName("PartyForm");
    setWindowTitle("Partyauswertung");

    setUpQuery(QueryParty, "QueryParty",
               {"select a.BEZEICHNUNG,", "\tSUM( va.MENGE ) as MENGE,",
                "\tSUM( va.MENGE ) * a.PARTYPREIS as PARTYPREIS,",
                "\tSUM( va.MENGE ) * a.VERKAUFSPREIS as VERKAUFSPREIS",
                "from ARTIKEL a, VERKAUF_ARTIKEL va, VERKAUF v", "where v.PARTYMODE=true",
                "and v.DATUM >= :startDatum", "and v.Datum <= :endDatum", "and v.ID = va.VERKAUF",
                "and va.ARTIKEL = a.ID", "group by a.BEZEICHNUNG", "order by a.BEZEICHNUNG"});

    PanelTop->setObjectName("PanelTop");
    EditFromDate->setObjectName("EditFromDate");
    EditToDate->setObjectName("EditToDate");
    ButtonQueryStart->setObjectName("ButtonQueryStart");
    ButtonExport->setObjectName("ButtonExport");
    DBGridParty->setObjectName("DBGridParty");
    DBGridParty->setDataSet(&QueryParty);
    PanelBottom->setObjectName("PanelBottom");
    LabelResult->setObjectName("LabelResult");

    auto* top = new QHBoxLayout(PanelTop);
    top->addWidget(new QLabel("Von:", PanelTop));
    top->addWidget(EditFromDate);
    top->addWidget(new QLabel("Bis:", PanelTop));
    top->addWidget(EditToDate);
    top->addWidget(ButtonQueryStart);
    top->addWidget(ButtonExport);
    auto* bottom = new QHBoxLayout(PanelBottom);
    bottom->addWidget(LabelResult);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PanelTop);
    layout->addWidget(DBGridParty, 1);
    layout->addWidget(PanelBottom);
    resize(640, 480);
}
