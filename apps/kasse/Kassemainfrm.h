#pragma once
// Kassemainfrm: the till's MDI main window. Its first showing opens the
// database and checks its layout version; it decides administrator mode,
// carries the menu and the report list, starts the report viewer and guards
// the commands that touch many tables against pending edits.

#include "apps/kasse/Tillforms.h"
#include "apps/kasse/till/Tilluser.h"
#include "platform/db/session.h"

#include "core/strings.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QMenu;
class OrderServer;
class TConfigDataModule;
struct ClosingCounts;

namespace vesk::ui {
class MdiArea;
} // namespace vesk::ui

class TKasseForm : public QMainWindow {
public:
    using ProgramStarter = std::function<void(const std::vector<vesk::STRING>&)>;

    // database: the till's database, which the first showing opens; config:
    // the settings store, bound to it once it is open. programFile is the
    // till's program file, by default the running program's: RIVOD.XML, the
    // report folder and the report viewer lie beside it. forms: the windows
    // that the menu opens, made after this one. orders: the order server that
    // the settings command restarts; none: no server.
    TKasseForm(vesk::db::Database& database, TConfigDataModule& config, const TillForms& forms,
               QWidget* owner = nullptr, const vesk::STRING& programFile = {}, OrderServer* orders = nullptr);
    ~TKasseForm() override;

    // Whether the first showing opened the database and found the layout the till needs.
    bool databaseReady() const { return ready; }

    // Shows the window maximised, with a window manager or without one.
    void maximise();
    // The MDI child to the front, focused.
    void bringToFront(QWidget* form);
    // Raises ApplicationError for the first window (sales, deliveries, articles,
    // accounts, bookings) with a table being edited or inserted, after bringing it to the front.
    void checkPendingEdits();

    void FormActivate();
    void Verkauf1Click(QAction* sender);
    void Buchungen1Click();
    void Mitarbeiter1Click();
    void Artikel1Click();
    void Lieferungen1Click();
    void Ende1Click();
    void ArtikelExport1Click();
    void ArtikelImport1Click();
    void KassenprfungClick();
    void InventurClick();
    void PartyAuswertungClick();
    // Year-end closing: asks, folds the old movements, reports the counts.
    void AbschlussClick();
    void InfoClick();
    void ReportClick(QAction* item);
    void ConfigurationClick();

    vesk::db::Database& theDatabase;
    vesk::ui::MdiArea* MdiArea;
    QMenu* Datei1;
    QAction* Einrichtung1;
    QAction* ArtikelExport1;
    QAction* ArtikelImport1;
    QAction* Ende1;
    QMenu* Aufgaben1;
    QAction* Verkauf1;
    QAction* Buchungen1;
    QAction* Mitarbeiter1;
    QAction* Artikel1;
    QAction* Lieferungen1;
    QAction* NeuerVerkauf1;
    QAction* PartyAuswertung1;
    QAction* Kassenprfung1;
    QAction* Inventur1;
    QAction* Abschluss1;
    QMenu* Berichte1;
    QAction* Info1;

    // Who works at the till, handed to the windows that check accounts;
    // adminMode and osUserName are its two parts.
    TillUser user;
    bool& adminMode = user.adminMode;
    vesk::STRING& osUserName = user.osUserName;
    // Starts the report viewer; tests put a recorder here.
    ProgramStarter startProgram;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool activatedOnce = false;
    bool leftApplication = false;
    void buildMenu();
    void leaveMenuBar();
    void FormCreate();
    bool FormShow();
    bool upgradeUnfinished(TConfigDataModule* opened);
    void FormClose();
    vesk::STRING reportFolder();
    void fillReportMenu();
    std::optional<ClosingCounts> runClosing(double cutOff);

    const TillForms& forms;
    vesk::STRING programFile;
    OrderServer* orders;
    TConfigDataModule& config;
    bool shown = false;
    bool ready = false;
};
