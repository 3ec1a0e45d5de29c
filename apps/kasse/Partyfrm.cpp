/*
 * Lets the user pick a period, runs one grouped query over the party sales in it, and shows the
 * rows in a grid with three sums beneath. Opening the query (by the Start button or the export)
 * triggers QueryPartyAfterOpen, which fills umsatz, betreiber and veranstalter. The export reads
 * those fields, so it opens the query first when it is closed. It then writes the rows and sums as
 * UTF-8 XML, with party.xsl beside them, into the private folder. Closing the dialog closes the
 * query.
 */
#include "apps/kasse/Partyfrm.h"

#include "apps/kasse/till/Privatefolder.h"
#include "apps/kasse/till/Tilldb.h"
#include "core/charset.h"
#include "core/files.h"
#include "core/numbers.h"
#include "core/safefile.h"
#include "dbtools/export/xmlexport.h"
#include "platform/os/desktop.h"
#include "platform/os/openfolder.h"
#include "platform/os/system.h"
#include "platform/ui/application.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/formats.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/qtext.h"
#include "xml/markup.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <sstream>

using namespace vesk;

namespace {

// The cents a money cell shows: the digits its two places are written with.
long long shownCents(double amount) {
    // Only the digits of the formatted text count: "-1.50" gives 150, and the leading minus turns
    // it into -150.
    const STRING text = formatFloat(amount, 0, 2, 0);
    long long cents = 0;
    for (unsigned i = 0; i < text.strlen(); ++i)
        if (text[i] >= '0' && text[i] <= '9') cents = cents * 10 + (text[i] - '0');
    return text.beginsWith("-") ? -cents : cents;
}

// The sum of a money column over all rows: the sum of the cents the cells show.
double columnSum(db::DataSet& query, const char* column) {
    // Summing whole cents avoids float drift across many rows: cells of 0.10 and 0.20 give 10 + 20
    // = 30, which is 0.30.
    long long cents = 0;
    const db::Field& field = query.fieldByName(column);
    for (int row = 0; row < query.rowCount(); ++row)
        cents += shownCents(db::valueAsFloat(query.rowValue(row, field)));
    return static_cast<double>(cents) / 100;
}

STRING sumText(double value) {
    return formatFloat(value, 0, 2, 0);
}

// The folder the till keeps its private files in.
STRING privateFolder() {
    const STRING folder = db::Session::defaultSession().privateDir();
    // An empty private directory from the session falls back to the system's temporary directory.
    return folder.isEmpty() ? STRING(tempDirectory()) : folder;
}

// The document in UTF-8, declared so: names may hold any character. Only the
// declaration differs from the library's document.
void writeUtf8Document(std::ostream& out, const xml::Element& root, const STRING& styleSheet) {
    const STRING text = encodeUTF8(xml::makeXmlDocument(root, STRING(), styleSheet));
    // The library's own declaration is the document's first line, so everything up to and
    // including the first newline is dropped.
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n" << text.c_str() + text.searchChar('\n') + 1;
}

} // namespace

TPartyForm::TPartyForm(QWidget* owner)
    : QDialog(owner), PanelTop(new QWidget(this)), EditFromDate(new QLineEdit(PanelTop)),
      EditToDate(new QLineEdit(PanelTop)), ButtonQueryStart(new QPushButton("Start", PanelTop)),
      ButtonExport(new QPushButton("Export", PanelTop)), DBGridParty(new ui::DBGrid(this)),
      PanelBottom(new QWidget(this)), LabelResult(new QLabel("Ergebnis", PanelBottom)),
      styleSheetFolder(os::programFolder()) {
    setObjectName("PartyForm");
    setWindowTitle("Partyauswertung");

    // Per article, not per name: two articles of one name keep their own
    // prices. Party sales charged the sale price where there is no party price.
    setUpQuery(QueryParty, "QueryParty",
               {"select a.BEZEICHNUNG,", "\tSUM( va.MENGE ) as MENGE,",
                "\tSUM( va.MENGE ) * case when coalesce( a.PARTYPREIS, 0 ) <> 0 then a.PARTYPREIS",
                "\t\telse a.VERKAUFSPREIS end as PARTYPREIS,",
                "\tSUM( va.MENGE ) * a.VERKAUFSPREIS as VERKAUFSPREIS",
                "from ARTIKEL a, VERKAUF_ARTIKEL va, VERKAUF v", "where v.PARTYMODE = 1",
                "and v.DATUM >= :startDatum", "and v.DATUM <= :endDatum", "and v.ID = va.VERKAUF",
                "and va.ARTIKEL = a.ID", "group by a.ID, a.BEZEICHNUNG, a.PARTYPREIS, a.VERKAUFSPREIS",
                "order by a.BEZEICHNUNG, a.ID"});
    QueryParty.addField("BEZEICHNUNG", db::ftString, 255).setDisplayLabel("Artikel").setDisplayWidth(64);
    QueryParty.addField("MENGE", db::ftInteger).setDisplayLabel("Menge");
    QueryParty.addField("PARTYPREIS", db::ftCurrency).setDisplayLabel("Partypreis");
    QueryParty.addField("VERKAUFSPREIS", db::ftCurrency).setDisplayLabel("VK");
    // Every open, whether from Start or from the export, recomputes the sums and the result label.
    QueryParty.afterOpen = [this](db::DataSet&) { QueryPartyAfterOpen(); };

    PanelTop->setObjectName("PanelTop");
    EditFromDate->setObjectName("EditFromDate");
    EditToDate->setObjectName("EditToDate");
    ButtonQueryStart->setObjectName("ButtonQueryStart");
    ButtonExport->setObjectName("ButtonExport");
    DBGridParty->setObjectName("DBGridParty");
    DBGridParty->setDataSet(&QueryParty);
    PanelBottom->setObjectName("PanelBottom");
    LabelResult->setObjectName("LabelResult");
    // Clicks go through ui::guarded, so both buttons run inside the same handler.
    connect(ButtonQueryStart, &QPushButton::clicked, this, ui::guarded([this] { ButtonQueryStartClick(); }));
    connect(ButtonExport, &QPushButton::clicked, this, ui::guarded([this] { ButtonExportClick(); }));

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
    resize(900, 480);
}

void TPartyForm::done(int result) {
    // A closed query makes the next export run the query again with whatever dates the fields then
    // hold.
    QueryParty.close();
    QDialog::done(result);
}

int TPartyForm::showPeriod(double from, double to) {
    EditFromDate->setText(ui::toQString(ui::Format::dateTime(from)));
    EditToDate->setText(ui::toQString(ui::Format::dateTime(to)));
    // Blocks until the dialog ends and returns its result code; the query stays closed until Start
    // or Export is clicked.
    return exec();
}

void TPartyForm::ButtonQueryStartClick() {
    // Parameters are set on a closed query, and the new open fires QueryPartyAfterOpen with fresh
    // sums.
    QueryParty.close();
    const double from = ui::Format::toDateTime(ui::fromQString(EditFromDate->text()));
    const double to = ui::Format::toDateTime(ui::fromQString(EditToDate->text()));
    // Both bounds are inclusive, since the query compares with >= and <=.
    QueryParty.paramByName("startDatum").setAsDateTime(from);
    QueryParty.paramByName("endDatum").setAsDateTime(to);
    QueryParty.open();
}

void TPartyForm::QueryPartyAfterOpen() {
    umsatz = columnSum(QueryParty, "PARTYPREIS");
    betreiber = columnSum(QueryParty, "VERKAUFSPREIS");
    // Party price totals minus sale price totals: 120.00 against 100.00 leaves 20.00, and the
    // result is negative where party prices lie below sale prices.
    veranstalter = umsatz - betreiber;
    LabelResult->setText(ui::toQString("Umsatz: " + moneyText(umsatz) + " €, Betreiber: "_ansi +
                                       moneyText(betreiber) + " €, Veranstalter: "_ansi +
                                       moneyText(veranstalter) + " €"_ansi));
}

void TPartyForm::ButtonExportClick() {
    // The sums below come from the last open, so a closed query is opened first with the dates in
    // the fields.
    if (!QueryParty.active()) ButtonQueryStartClick();
    const STRING folder = privateFolder();
    const STRING xmlFile = folder + "/partyKasse.xml";
    // Written only where nobody else can put a link or read along.
    const os::Descriptor opened = os::openPrivateFolder(folder);
    // A negative descriptor means the folder was refused; nothing is written, and the warning
    // gives the reason.
    if (opened.get() < 0) {
        ui::messageBox("Export nicht gespeichert: " + till::refusedFolderReason(folder), "Kasse",
                       ui::MessageIcon::Warning);
        return;
    }
    std::unique_ptr<xml::Any> root = datasetToXml(QueryParty, "PARTY", "ARTIKEL", 2);
    // The attributes carry the same sums as the label, formatted with two decimal places.
    root->setStringAttribute("Umsatz", sumText(umsatz));
    root->setStringAttribute("Betreiber", sumText(betreiber));
    root->setStringAttribute("Veranstalter", sumText(veranstalter));
    // The style sheet is read from styleSheetFolder and written next to the XML, so the reference
    // "party.xsl" resolves in that folder.
    const std::string styleSheet = readFileBytes(styleSheetFolder + "/party.xsl");
    std::stringbuf document;
    vesk::TextModeBuffer textMode(&document);
    std::ostream out(&textMode);
    writeUtf8Document(out, *root, "party.xsl");
    out.flush();
    // Each through a new file that takes the old one's place: never a half-written export.
    os::writeFileIn(opened.get(), "party.xsl", styleSheet, 0600, folder + "/party.xsl");
    // Both files are created with mode 0600, readable only by the owner.
    os::writeFileIn(opened.get(), "partyKasse.xml", document.str(), 0600, xmlFile);
    const STRING saved = "Gespeichert unter " + xmlFile;
    try {
        // A missing desktop opener is reported in two ways: later through this callback, which
        // posts a notice, or at once as an exception, which shows a message box. Either way the
        // user learns where the file lies.
        os::openWithDesktop(xmlFile, [saved](const os::NoDesktopOpener&) {
            ui::postNotice(saved, "Kasse", ui::MessageIcon::Information);
        });
    } catch (const os::NoDesktopOpener&) {
        ui::messageBox(saved, "Kasse", ui::MessageIcon::Information);
    }
}
