#include "apps/kasse/Kassemainfrm.h"

#include "apps/common/AboutFrm.h"
#include "apps/common/Config.h"
#include "apps/common/Statusfrm.h"
#include "apps/kasse/Artikelfrm.h"
#include "apps/kasse/Buchungfrm.h"
#include "apps/kasse/Checkmoneyfrm.h"
#include "apps/kasse/Configfrm.h"
#include "apps/kasse/Kassenserver.h"
#include "apps/kasse/Lieferungfrm.h"
#include "apps/kasse/Mitarbeiterfrm.h"
#include "apps/kasse/Partyfrm.h"
#include "apps/kasse/Verkauffrm.h"
#include "apps/kasse/till/Abschluss.h"
#include "apps/kasse/till/Apperror.h"
#include "apps/kasse/till/Tilldb.h"
#include "core/charset.h"
#include "core/datetime.h"
#include "core/dirlist.h"
#include "core/files.h"
#include "platform/db/aliases.h"
#include "platform/db/errors.h"
#include "platform/os/process.h"
#include "platform/os/system.h"
#include "platform/ui/application.h"
#include "platform/ui/formats.h"
#include "platform/ui/mdi.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/qtext.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>

#include <sys/stat.h>

using namespace vesk;

namespace {

constexpr int requiredDbVersion = 6;
constexpr int readAccess = 4;
constexpr int readWriteAccess = 6;

// A report's menu text: its file name without ".awr", an '&' shown as it stands.
QString reportCaption(const STRING& fileName) {
    STRING name = fileName;
    if (name.endsWithCI(".awr")) name = name.leftString(static_cast<int>(name.strlen()) - 4);
    return ui::toQString(name).replace('&', "&&");
}

// While the year-end closing runs, the progress dialog keeps every window and
// command of the till waiting, and the order import books nothing.
class ClosingScope {
public:
    explicit ClosingScope(const TillForms& forms) : forms(forms) {
        forms.sales->holdOrders(true);
        forms.status->setWindowModality(Qt::ApplicationModal);
        forms.status->show();
    }
    ClosingScope(const ClosingScope&) = delete;
    ClosingScope& operator=(const ClosingScope&) = delete;
    ~ClosingScope() {
        forms.status->hide();
        forms.sales->holdOrders(false);
    }

private:
    const TillForms& forms;
};

} // namespace

TKasseForm::TKasseForm(db::Database& database, TConfigDataModule& config, const TillForms& forms,
                       QWidget* owner, const STRING& programFile, OrderServer* orders)
    : QMainWindow(owner), theDatabase(database), MdiArea(new ui::MdiArea(this)),
      startProgram(os::startProgram), forms(forms),
      programFile(programFile.isEmpty() ? os::programFile() : programFile), orders(orders), config(config) {
    setObjectName("KasseForm");
    setWindowTitle("VESK Schankwerk");
    theDatabase.setDatabaseName(tillDatabaseName);
    theDatabase.setAliasName(tillAliasName);
    MdiArea->setObjectName("MdiArea");
    setCentralWidget(MdiArea);
    buildMenu();
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) leftApplication = true;
    });
    FormCreate();
}

TKasseForm::~TKasseForm() = default;

void TKasseForm::buildMenu() {
    auto item = [this](QMenu* menu, const char* name, const QString& caption, auto handler,
                       QKeySequence shortcut = {}) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(name);
        action->setShortcut(shortcut);
        connect(action, &QAction::triggered, this, ui::guarded(handler));
        return action;
    };
    Datei1 = menuBar()->addMenu("&Datei");
    Datei1->setObjectName("Datei1");
    Einrichtung1 = item(Datei1, "Einrichtung1", "&Einrichtung...", [this] { ConfigurationClick(); });
    ArtikelExport1 = item(Datei1, "ArtikelExport1", "&Artikel Export...", [this] { ArtikelExport1Click(); });
    ArtikelImport1 = item(Datei1, "ArtikelImport1", "Artikel &Import...", [this] { ArtikelImport1Click(); });
    Ende1 = item(Datei1, "Ende1", "&Ende", [this] { Ende1Click(); });

    Aufgaben1 = menuBar()->addMenu("&Aufgaben");
    Aufgaben1->setObjectName("Aufgaben1");
    Verkauf1 = item(
        Aufgaben1, "Verkauf1", "&Verkauf", [this] { Verkauf1Click(Verkauf1); }, Qt::Key_F1);
    Buchungen1 = item(
        Aufgaben1, "Buchungen1", "&Buchungen", [this] { Buchungen1Click(); }, Qt::Key_F2);
    Mitarbeiter1 = item(
        Aufgaben1, "Mitarbeiter1", "&Mitarbeiter", [this] { Mitarbeiter1Click(); }, Qt::Key_F3);
    Artikel1 = item(
        Aufgaben1, "Artikel1", "&Artikel", [this] { Artikel1Click(); }, Qt::Key_F4);
    Lieferungen1 = item(
        Aufgaben1, "Lieferungen1", "&Lieferungen", [this] { Lieferungen1Click(); }, Qt::Key_F5);
    NeuerVerkauf1 = item(
        Aufgaben1, "NeuerVerkauf1", "&Neuer Verkauf", [this] { Verkauf1Click(NeuerVerkauf1); }, Qt::Key_F6);
    PartyAuswertung1 = item(
        Aufgaben1, "PartyAuswertung1", "&Party Auswertung", [this] { PartyAuswertungClick(); }, Qt::Key_F7);
    Kassenprfung1 = item(Aufgaben1, "Kassenprfung1", ui::toQString("&Kassenprüfung..."_ansi),
                         [this] { KassenprfungClick(); });
    Inventur1 = item(Aufgaben1, "Inventur1", "&Inventur...", [this] { InventurClick(); });
    Abschluss1 =
        item(Aufgaben1, "Abschluss1", ui::toQString("Ab&schluß..."_ansi), [this] { AbschlussClick(); });

    Berichte1 = menuBar()->addMenu("&Berichte");
    Berichte1->setObjectName("Berichte1");
    Info1 = menuBar()->addAction("&Info!");
    Info1->setObjectName("Info1");
    connect(Info1, &QAction::triggered, this, ui::guarded([this] { InfoClick(); }));
    for (QMenu* menu : {Datei1, Aufgaben1, Berichte1})
        menu->installEventFilter(this);
}

// Escape closes an open menu but leaves the keyboard in the menu bar, where
// the scanner's next code would go nowhere: the bar gives it back to the
// field that had it.
bool TKasseForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        QTimer::singleShot(0, this, [this] { leaveMenuBar(); });
    return QMainWindow::eventFilter(watched, event);
}

void TKasseForm::leaveMenuBar() {
    if (!menuBar()->hasFocus()) return;
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(menuBar(), &escape);
}

void TKasseForm::FormCreate() {
    // Whoever may write the schema file administers the till; root may write
    // every file, so root always has administrator mode.
    adminMode = checkAccess(fullPath(programFile, "RIVOD.XML"), readWriteAccess) == 0;
    osUserName = os::userName();
    // The end of the desktop session quits the application: the database closes first.
    connect(qApp, &QCoreApplication::aboutToQuit, this, ui::guarded([this] { FormClose(); }));
}

void TKasseForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown) return;
    shown = true;
    ready = FormShow();
    // Without a window manager nobody activates the window: it asks for the
    // focus itself, and its activation lays out its child windows.
    QTimer::singleShot(0, this, [this] {
        if (!isActiveWindow()) activateWindow();
    });
}

void TKasseForm::closeEvent(QCloseEvent* event) {
    FormClose();
    QMainWindow::closeEvent(event);
}

// The application's activation: the first one, and each return from another
// program. Closing one of the till's own dialogs activates the main window
// again, but must not take the user from the window he works in.
void TKasseForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isActiveWindow()) return;
    if (activatedOnce && !leftApplication) return;
    activatedOnce = true;
    leftApplication = false;
    FormActivate();
}

bool TKasseForm::FormShow() {
    // Usually there already; only its owner may use it.
    const STRING privateFolder = tempDirectory() + "/RIVOD";
    mkdir(systemName(privateFolder).c_str(), S_IRWXU);
    db::Session::defaultSession().setPrivateDir(privateFolder);

    try {
        theDatabase.open();
    } catch (const db::MissingDatabase& e) {
        if (upgradeUnfinished(nullptr)) return false;
        ui::messageBox(STRING("Datenbank kann nicht geöffnet werden\n"_ansi) + e.what(), "Kasse",
                       ui::MessageIcon::Error);
        return false;
    } catch (const std::exception& e) {
        // The engine's reason follows, so that a wrong login or a server away can be told apart.
        ui::messageBox(STRING("Datenbank kann nicht geöffnet werden\n"_ansi) + e.what(), "Kasse",
                       ui::MessageIcon::Error);
        return false;
    }
    config.setDatabase(&theDatabase);
    if (upgradeUnfinished(&config)) {
        theDatabase.close();
        return false;
    }
    // Nothing may touch a database of another layout.
    if (config.getInt("dbVersion", -1) != requiredDbVersion) {
        ui::messageBox("Falsche Datenbankversion", "Kasse", ui::MessageIcon::Error);
        theDatabase.close();
        return false;
    }
    fillReportMenu();
    for (QAction* item : {PartyAuswertung1, Einrichtung1, Abschluss1}) {
        item->setVisible(adminMode);
        item->setEnabled(adminMode);
    }
    return true;
}

// An upgrade that the installer began and that is not finished: the old data
// are under the "_OLD" alias, and the database here is missing or has not
// received them from the tool. Told (in German) before a sale lands in the wrong
// database; config is the open database's, nothing when it is missing.
bool TKasseForm::upgradeUnfinished(TConfigDataModule* opened) {
    const STRING oldAlias = STRING(tillAliasName) + "_OLD";
    try {
        if (!db::aliases::exists(oldAlias)) return false;
        if (opened) {
            if (opened->getString(upgradedFromEntry, STRING()) ==
                db::aliases::describe(oldAlias).physicalPath)
                return false;
            // A database of this version waits for old data only when there are old data of another.
            if (opened->getInt("dbVersion", -1) == requiredDbVersion) {
                try {
                    if (TConfigDataModule().readDbVersion(oldAlias) == requiredDbVersion) return false;
                } catch (const LibraryException&) {
                    return false;
                }
            }
        }
    } catch (const LibraryException&) {
        return false;
    }
    ui::messageBox("Ein Update der Datenbank ist nicht abgeschlossen: bitte setup noch einmal ausführen, "
                   "damit es das Update beendet."_ansi,
                   "Kasse", ui::MessageIcon::Error);
    return true;
}

void TKasseForm::FormClose() {
    theDatabase.close();
    db::Session::defaultSession().close();
}

STRING TKasseForm::reportFolder() {
    STRING folder = fullPath(programFile, config.getString("reportPath", defaultReportPath));
    if (!folder.endsWith("/")) folder += "/";
    return folder;
}

void TKasseForm::fillReportMenu() {
    Berichte1->clear();
    DirectoryList reports;
    try {
        reports.dirlist(reportFolder() + "*.awr");
        reports.removeInaccessible(readAccess);
    } catch (const LibraryException&) {
        return;
    }
    for (const DirectoryEntry& entry : reports) {
        QAction* report = Berichte1->addAction(reportCaption(entry.fileName));
        report->setData(ui::toQString(entry.fileName));
        connect(report, &QAction::triggered, this, ui::guarded([this, report] { ReportClick(report); }));
    }
}

// Without a window manager nothing maximises the window: it takes the room of its screen itself.
void TKasseForm::maximise() {
    setGeometry(screen()->availableGeometry());
    showMaximized();
}

void TKasseForm::FormActivate() {
    if (!isMaximized()) maximise();
    if (!forms.sales) return;
    bringToFront(forms.sales);
    forms.sales->focusEntry();
    MdiArea->maximise(forms.sales);
}

void TKasseForm::bringToFront(QWidget* form) {
    MdiArea->bringToFront(form);
}

void TKasseForm::checkPendingEdits() {
    struct Window {
        QWidget* form;
        bool editing;
        const char* text;
    };
    const Window windows[] = {
        {forms.sales, forms.sales && forms.sales->editing(), "Bitte erst Verkaufsvorgang abschließen"_ansi},
        {forms.deliveries, forms.deliveries && forms.deliveries->editing(),
         "Bitte erst Lieferung abschließen"_ansi},
        {forms.articles, forms.articles && forms.articles->editing(), "Bitte erst Artikel abschließen"_ansi},
        {forms.accounts, forms.accounts && forms.accounts->editing(),
         "Bitte erst Mitarbeiter abschließen"_ansi},
        {forms.bookings, forms.bookings && forms.bookings->editing(),
         "Bitte erst Buchungen abschließen"_ansi},
    };
    for (const Window& window : windows)
        if (window.editing) {
            bringToFront(window.form);
            throw ApplicationError(window.text);
        }
}

void TKasseForm::Verkauf1Click(QAction* sender) {
    bringToFront(forms.sales);
    if (sender == NeuerVerkauf1) forms.sales->newSale();
}

void TKasseForm::Buchungen1Click() {
    bringToFront(forms.bookings);
}

void TKasseForm::Mitarbeiter1Click() {
    bringToFront(forms.accounts);
}

void TKasseForm::Artikel1Click() {
    bringToFront(forms.articles);
}

void TKasseForm::Lieferungen1Click() {
    bringToFront(forms.deliveries);
}

void TKasseForm::Ende1Click() {
    close();
}

void TKasseForm::ArtikelExport1Click() {
    checkPendingEdits();
    forms.articles->exportArticles();
}

void TKasseForm::ArtikelImport1Click() {
    checkPendingEdits();
    if (forms.sales && forms.sales->saleOpen()) {
        bringToFront(forms.sales);
        throw ApplicationError("Bitte erst Verkaufsvorgang abschließen"_ansi);
    }
    forms.articles->importArticles();
}

void TKasseForm::KassenprfungClick() {
    checkPendingEdits();
    forms.cashAudit->exec();
}

void TKasseForm::InventurClick() {
    checkPendingEdits();
    if (ui::messageBox("Die Funktion überträgt Inventurdaten in die Buchungsliste. Fortfahren?"_ansi,
                       "Inventur", ui::MessageIcon::Question,
                       ui::MessageButtons::YesNo) != ui::MessageResult::Yes)
        return;
    bringToFront(forms.articles);
    forms.articles->transferInventory();
}

void TKasseForm::PartyAuswertungClick() {
    const auto [from, until] = forms.sales->partyTimes();
    forms.party->showPeriod(from, until > from ? until : Clock::nowDays());
}

void TKasseForm::AbschlussClick() {
    checkPendingEdits();
    const double cutOff = closingCutOff(Clock::nowDays());
    if (ui::messageBox(closingQuestion(cutOff), "Kasse", ui::MessageIcon::Question,
                       ui::MessageButtons::YesNo) != ui::MessageResult::Yes)
        return;
    const std::optional<ClosingCounts> counts = runClosing(cutOff);
    if (!counts) return;
    ui::messageBox(closingReport(*counts), "Kassenabschluß"_ansi, ui::MessageIcon::Information,
                   ui::MessageButtons::Ok);
    db::Session::defaultSession().reopen();
    if (MdiArea->activeSubWindow() && MdiArea->activeSubWindow()->widget() == forms.sales)
        forms.sales->FormActivate();
    else
        bringToFront(forms.sales);
}

// Closing the progress dialog stops the closing.
std::optional<ClosingCounts> TKasseForm::runClosing(double cutOff) {
    ClosingScope scope(forms);
    return closeYear(db::Session::defaultSession().openDatabase(tillDatabaseName), cutOff,
                     [this](const STRING& text, const STRING& detail) {
                         forms.status->setStatus(text, detail);
                         return !forms.status->isVisible();
                     });
}

void TKasseForm::InfoClick() {
    forms.about->exec();
}

void TKasseForm::ReportClick(QAction* item) {
    const STRING path = reportFolder() + ui::fromQString(item->data().toString());
    startProgram({fullPath(programFile, "awrViewer"), tillAliasName, path});
}

void TKasseForm::ConfigurationClick() {
    const bool serverEnabled = config.getInt("enableServer", 0) != 0;
    forms.settings->fillFrom(config);
    if (serverEnabled && orders) orders->stop();
    if (forms.settings->exec() == QDialog::Accepted) forms.settings->writeBack(config);
    if (orders) orders->restart(config);
}
