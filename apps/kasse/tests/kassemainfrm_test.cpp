/*
 * Drives the till's main window on the RIVOD alias. It covers start-up and the internal accounts,
 * the refusal of unusable databases, administrator mode bound to a writable schema file, and the
 * report menu and its folder. It also covers the guard against pending edits, the article import,
 * the inventory question, the cash audit, the party report and the settings command. Most tests
 * build every window through TillWindows and act on them through the forms it hands out. Modal
 * dialogs run their own event loop, so their fields are read and they are closed from zero-delay
 * timers queued before the command.
 */
#include "apps/common/AboutFrm.h"
#include "apps/common/Config.h"
#include "apps/common/Statusfrm.h"
#include "apps/kasse/Artikelfrm.h"
#include "apps/kasse/Buchungfrm.h"
#include "apps/kasse/Checkmoneyfrm.h"
#include "apps/kasse/Completefrm.h"
#include "apps/kasse/Configfrm.h"
#include "apps/kasse/Kassemainfrm.h"
#include "apps/kasse/Lieferungfrm.h"
#include "apps/kasse/Mitarbeiterfrm.h"
#include "apps/kasse/Partyfrm.h"
#include "apps/kasse/Tillstart.h"
#include "apps/kasse/Verkauffrm.h"
#include "apps/kasse/tests/tillwindow.h"
#include "apps/kasse/till/Apperror.h"
#include "core/charset.h"
#include "core/datetime.h"
#include "platform/db/errors.h"
#include "platform/ui/filedialog.h"
#include "platform/ui/formats.h"
#include "platform/ui/mdi.h"
#include "platform/ui/qtext.h"
#include "testsupport/clock.h"
#include "testsupport/tempfolder.h"

#include <QAction>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vesk;

namespace {

// Names only, in the order the directory yields them; the callers compare with at most one entry,
// so the order never matters.
std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

QString caption(const QWidget* window) {
    return window->windowTitle();
}

// The report menu as it reads on the screen.
std::vector<std::string> reportItems(const TKasseForm& form) {
    std::vector<std::string> items;
    // The iconText of each action, in menu order; the tests expect the names sorted and without
    // their extension.
    for (const QAction* item : form.Berichte1->actions())
        items.push_back(item->iconText().toStdString());
    return items;
}

void touch(const std::string& path) {
    // Any content serves; only the file's name and mode matter to the report menu and the schema
    // check.
    std::ofstream(path) << "<sql_report/>\n";
}

// Runs check in a child process as user 65534, to whom the database and the
// temporary folder in the test's folder are given (the program folder stays
// root's); whether no check failed there. Only for root.
template <typename Check> bool runAsAnotherUser(const std::string& folder, Check check) {
    const PassableAbove passable(folder);
    // The child hands the folder's temp, the db folder and every file in it to user 65534, then
    // drops the group before the user, since after setuid it could no longer change its group.
    // Exit code 2 means the hand-over failed, and 1 means a thrown exception or a failed
    // expectation; _exit skips the destructors and atexit handlers the child shares with the
    // parent.
    const pid_t child = fork();
    if (child == 0) {
        const auto give = [](const std::string& path) { return ::chown(path.c_str(), 65534, 65534) == 0; };
        bool given = ::chmod(folder.c_str(), 0755) == 0 && give(folder + "/temp") && give(folder + "/db");
        for (const auto& entry : std::filesystem::directory_iterator(folder + "/db"))
            given = given && give(entry.path());
        if (!given || setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        try {
            check();
        } catch (...) {
            _exit(1);
        }
        // _exit does not flush stdio, so the failure text would otherwise be lost.
        std::fflush(stdout); // the child's failures are printed before it ends
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal counts as failed, as does any nonzero exit.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

QWidget* frontWindow(const TillForms& forms) {
    // Null when no sub-window is active.
    QMdiSubWindow* active = forms.main->MdiArea->activeSubWindow();
    return active ? active->widget() : nullptr;
}

// Whether a widget of this name lives.
bool findWindow(const char* name) {
    const QWidgetList all = QApplication::allWidgets();
    // Matches the object name among all widgets, shown or not.
    return std::any_of(all.begin(), all.end(), [name](const QWidget* w) { return w->objectName() == name; });
}

} // namespace

// The till starts twice on the same database; the second start must find the internal accounts and
// make none.
TEST_F(TillWindowTest, StartUpMakesTheWindowsAndTheInternalAccountsOnce) {
    sql("insert into MITARBEITER (ID, CODE, NAME) values (1, '4711', 'Anna')");
    for (int run = 0; run < 2; ++run) {
        TillWindows windows(programFile());
        ASSERT_TRUE(windows.started());
        const std::vector<std::pair<QWidget*, QString>> made = {
            {windows.forms().main, "VESK Schankwerk"},
            {windows.forms().settings, "Einrichtung"},
            {windows.forms().party, "Partyauswertung"},
            {windows.forms().completion, QString::fromUtf8("Abschluß")},
            {windows.forms().cashAudit, QString::fromUtf8("Kassenprüfung")},
            {windows.forms().articles, "Artikel"},
            {windows.forms().accounts, "Mitarbeiter"},
            {windows.forms().deliveries, "Lieferung"},
            {windows.forms().bookings, "Buchungen"},
            {windows.forms().sales, "Verkauf"},
        };
        for (const auto& [window, title] : made) {
            ASSERT_NE(window, nullptr) << title.toStdString();
            EXPECT_EQ(caption(window), title);
        }
        ASSERT_NE(windows.forms().about, nullptr);
        ASSERT_NE(windows.forms().status, nullptr);
        const QList<QMdiSubWindow*> children = windows.forms().main->MdiArea->subWindowList();
        // Five of the windows are MDI children, with the sales window last.
        ASSERT_EQ(children.size(), 5);
        EXPECT_EQ(children.back()->widget(), windows.forms().sales);

        windows.ensureInternalAccounts();
        // Anna already holds ID 1, so the internal accounts get 2 for Kasse and 3 for Inventur.
        EXPECT_EQ(windows.forms().accounts->kasseId, 2);
        EXPECT_EQ(windows.forms().accounts->inventurId, 3);

        // Activating the main window puts sales in front, with its entry field painted green.
        windows.forms().main->FormActivate();
        EXPECT_EQ(frontWindow(windows.forms()), windows.forms().sales);
        EXPECT_EQ(windows.forms().sales->EditNumbers->palette().color(QPalette::Base),
                  QColor(0x55, 0xFF, 0x55));
    }
    // The owner took its windows with it.
    for (const char* name : {"KasseForm", "VerkaufForm"})
        EXPECT_FALSE(findWindow(name)) << name;
    // After both runs and the destruction of the windows there is Anna plus exactly one Kasse and
    // one Inventur account, and no message came up at any point.
    EXPECT_EQ(value("select count(*) from MITARBEITER"), "3");
    EXPECT_EQ(value("select ID from MITARBEITER where CODE is null and NAME = 'Kasse'"), "2");
    EXPECT_EQ(value("select ID from MITARBEITER where CODE = '1' and NAME = 'Inventur'"), "3");
    EXPECT_TRUE(messages.messages().empty());

    struct stat folder {};
    // The till's folder under $TEMP is a directory that only its owner may enter, mode 0700.
    ASSERT_EQ(stat((temp() + "/RIVOD").c_str(), &folder), 0);
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

struct UnusableDatabase {
    const char* name;
    std::function<void(TillWindowTest&)> spoil;
    const char* message;
};

class StartUpOnUnusableDatabase : public TillWindowTest,
                                  public ::testing::WithParamInterface<UnusableDatabase> {};

TEST_P(StartUpOnUnusableDatabase, StopsAfterTheMessage) {
    // The database is spoiled before the till starts.
    GetParam().spoil(*this);
    {
        TillWindows windows(programFile());
        EXPECT_FALSE(windows.started());
        // The message begins with the expected text (a failed open's reason names temporary paths).
        ASSERT_EQ(messages.messages().size(), 1u);
        EXPECT_TRUE(messageTexts()[0].starts_with(std::string("Kasse: ") + GetParam().message))
            << messageTexts()[0];
        EXPECT_EQ(messages.messages()[0].icon, ui::MessageIcon::Error);
        ASSERT_NE(windows.forms().main, nullptr);
        EXPECT_FALSE(windows.forms().main->theDatabase.connected());
        // After the failure none of the other windows is made.
        for (QWidget* other : std::initializer_list<QWidget*>{
                 windows.forms().settings, windows.forms().accounts, windows.forms().sales})
            EXPECT_EQ(other, nullptr);
    }
    // Only the till's own RIVOD folder is left in $TEMP; a failed start leaves no other file.
    EXPECT_EQ(folderEntries(temp()), std::vector<std::string>{"RIVOD"});
    // The alias is pointed at the real database again, so value can query it even after the
    // noAlias and noFolder cases; the failed start must have added no account.
    aliases.writeConfig("[RIVOD]\nTYPE=STANDARD\nPATH=" + aliases.path("db") + "\n");
    EXPECT_EQ(value("select count(*) from MITARBEITER"), "0");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartUpOnUnusableDatabase,
    ::testing::Values(
        UnusableDatabase{"version5",
                         [](TillWindowTest& t) {
                             // A version the till does not accept.
                             t.sql("update config set int_value = 5 where entry_name = 'dbVersion'");
                         },
                         "Falsche Datenbankversion"},
        UnusableDatabase{
            "noVersion",
            [](TillWindowTest& t) { t.sql("delete from config where entry_name = 'dbVersion'"); },
            "Falsche Datenbankversion"},
        UnusableDatabase{"noConfigTable", [](TillWindowTest& t) { t.sql("drop table config"); },
                         "Falsche Datenbankversion"},
        UnusableDatabase{"noAlias", [](TillWindowTest& t) { t.aliases.writeConfig(""); },
                         "Datenbank kann nicht geöffnet werden\nUnknown database: RIVOD"_ansi},
        UnusableDatabase{"noFolder",
                         [](TillWindowTest& t) {
                             // An alias whose folder does not exist.
                             t.aliases.writeConfig(
                                 "[RIVOD]\nTYPE=STANDARD\nPATH=" + t.aliases.path("nowhere") + "\n");
                         },
                         "Datenbank kann nicht geöffnet werden\nThere is no database in the folder "_ansi}),
    [](const ::testing::TestParamInfo<UnusableDatabase>& info) { return std::string(info.param.name); });

// A data folder without a database: the till says so, naming the folder, and
// neither its start nor the installer's version read leaves a file there.
TEST_F(TillWindowTest, AFolderWithoutDatabaseStaysEmpty) {
    const std::string empty = aliases.path("empty");
    std::filesystem::create_directory(empty);
    aliases.writeConfig("[RIVOD]\nTYPE=STANDARD\nPATH=" + empty + "\n");
    // runTill reports the failed start with exit code 1 after exactly one message.
    EXPECT_EQ(runTill(ui::Application::instance(), programFile()), 1);
    ASSERT_EQ(messageTexts().size(), 1u);
    EXPECT_EQ(messageTexts()[0],
              "Kasse: Datenbank kann nicht geöffnet werden\nThere is no database in the folder "_ansi +
                  empty);
    TConfigDataModule store;
    // Reading the version throws MissingDatabase and, as the folder check after it shows, creates
    // no file.
    EXPECT_THROW(store.readDbVersion("RIVOD"), db::MissingDatabase);
    EXPECT_EQ(folderEntries(empty), std::vector<std::string>{});
}

TEST_F(TillWindowTest, AdministratorItemsNeedAWritableSchemaFile) {
    const std::string schema = programPath("RIVOD.XML");
    const struct {
        const char* state;
        int mode; // -1: no file
        bool admin;
        bool asRoot = false;
    } cases[] = {{"missing", -1, false},
                 {"writable", 0644, true},
                 {"read-only", 0444, false},
                 // Root may write any file: root always has administrator mode.
                 {"read-only, as root", 0444, true, true}};
    // A fresh form for each state of the file, with its own database and config.
    const auto expectItems = [this](const auto& c) {
        vesk::db::Database database;
        TConfigDataModule config;
        TKasseForm form(database, config, noWindows, nullptr, programFile());
        form.show();
        ASSERT_TRUE(form.databaseReady());
        EXPECT_EQ(form.adminMode, c.admin) << c.state;
        for (const QAction* item : {form.PartyAuswertung1, form.Einrichtung1, form.Abschluss1}) {
            EXPECT_EQ(item->isVisible(), c.admin) << c.state << " " << item->objectName().toStdString();
            EXPECT_EQ(item->isEnabled(), c.admin) << c.state;
        }
        EXPECT_TRUE(form.ArtikelExport1->isVisible());
    };
    for (const auto& c : cases) {
        // The root case runs only under root and is skipped elsewhere.
        if (c.asRoot && geteuid() != 0) continue;
        // Each case starts from no schema file; mode −1 leaves it missing.
        std::filesystem::remove(schema);
        if (c.mode >= 0) {
            touch(schema);
            chmod(schema.c_str(), static_cast<mode_t>(c.mode));
        }
        if (c.mode == 0444 && geteuid() == 0 && !c.asRoot) {
            // The superuser may write any file: the till runs as another user in a
            // child, on the database and temporary folder handed over to that user.
            ASSERT_TRUE(runAsAnotherUser(aliases.folder, [&] { expectItems(c); })) << c.state;
            continue;
        }
        expectItems(c);
    }
}

TEST_F(TillWindowTest, ReportsAreListedByNameAndStartTheViewer) {
    std::filesystem::create_directory(programPath("reports"));
    // Only names ending in .awr count, in any case: notes.txt and a file named just awr are left
    // out. The menu sorts without regard to case, so b comes before Z.
    for (const char* name : {"Z.awr", "A&B.awr", "b.AWR", "notes.txt", "awr"})
        touch(programPath("reports/") + name);
    vesk::db::Database database;
    TConfigDataModule config;
    TKasseForm form(database, config, noWindows, nullptr, programFile());
    std::vector<std::vector<STRING>> started;
    // Records the launch instead of starting a program.
    form.startProgram = [&](const std::vector<STRING>& arguments) { started.push_back(arguments); };
    form.show();
    EXPECT_EQ(reportItems(form), (std::vector<std::string>{"A&B", "b", "Z"}));

    // Clicks the first item, A&B.
    form.ReportClick(form.Berichte1->actions().at(0));
    ASSERT_EQ(started.size(), 1u);
    ASSERT_EQ(started[0].size(), 3u);
    // The viewer is started from the program folder with the alias and the report's full path.
    EXPECT_STREQ(started[0][0].c_str(), programPath("awrViewer").c_str());
    EXPECT_STREQ(started[0][1].c_str(), "RIVOD");
    EXPECT_STREQ(started[0][2].c_str(), programPath("reports/A&B.awr").c_str());
}

TEST_F(TillWindowTest, TheReportFolderComesFromTheSettings) {
    // The current folder holds a report too; it is never listed instead.
    std::filesystem::create_directory(aliases.path("current"));
    touch(aliases.path("current/Fremd.awr"));
    const std::filesystem::path previous = std::filesystem::current_path();
    // The current folder holds Fremd.awr; a relative report path must be resolved against the
    // program folder, never against this one.
    std::filesystem::current_path(aliases.path("current"));
    std::filesystem::create_directory(programPath("berichte"));
    touch(programPath("berichte/Umsatz.awr"));
    std::filesystem::create_directory(aliases.path("elsewhere"));
    touch(aliases.path("elsewhere/Lager.awr"));
    std::filesystem::create_directory(programPath("leer"));
    // A relative folder ending in a slash or a backslash, an absolute folder, an empty folder, a
    // missing folder and a path to a file each give the menu shown; only the first report is
    // started.
    const struct {
        std::string reportPath;
        std::vector<std::string> items;
        std::string started; // the path of the first report
    } cases[] = {
        {"berichte", {"Umsatz"}, programPath("berichte/Umsatz.awr")},
        {"berichte\\", {"Umsatz"}, programPath("berichte/Umsatz.awr")},
        {aliases.path("elsewhere/"), {"Lager"}, aliases.path("elsewhere/Lager.awr")},
        {"leer/", {}, ""},
        {"fehlt/", {}, ""},
        {programPath("berichte/Umsatz.awr") + "/", {}, ""},
    };
    for (const auto& c : cases) {
        // Each case replaces the reportPath setting before a new form reads it.
        sql("delete from config where entry_name = 'reportPath'");
        sql("insert into config (entry_name, string_value) values ('reportPath', '" +
            STRING(c.reportPath.c_str()) + "')");
        vesk::db::Database database;
        TConfigDataModule config;
        TKasseForm form(database, config, noWindows, nullptr, programFile());
        std::vector<STRING> started;
        form.startProgram = [&](const std::vector<STRING>& arguments) { started = arguments; };
        form.show();
        EXPECT_EQ(reportItems(form), c.items) << c.reportPath;
        if (c.items.empty()) continue;
        form.ReportClick(form.Berichte1->actions().at(0));
        ASSERT_EQ(started.size(), 3u);
        EXPECT_STREQ(started[2].c_str(), c.started.c_str());
    }
    // Gives the process back its current folder.
    std::filesystem::current_path(previous);
}

TEST_F(TillWindowTest, PendingEditsStopTheCommandsInTheWindowsOrder) {
    TillWindows windows(programFile());
    ASSERT_TRUE(windows.started());
    windows.ensureInternalAccounts();
    // Every table that can hold edits, with the window that owns it.
    const std::vector<std::pair<db::Table*, QWidget*>> tables = {
        {&windows.forms().sales->TableVerkauf, windows.forms().sales},
        {&windows.forms().sales->TableVerkaufArtikel, windows.forms().sales},
        {&windows.forms().deliveries->TableLieferung, windows.forms().deliveries},
        {&windows.forms().deliveries->TableLieferungArtikel, windows.forms().deliveries},
        {&windows.forms().articles->TableArtikel, windows.forms().articles},
        {&windows.forms().articles->TableArtikelCode, windows.forms().articles},
        {&windows.forms().accounts->TableMitarbeiter, windows.forms().accounts},
        {&windows.forms().bookings->TableBuchung, windows.forms().bookings},
    };
    const std::map<QWidget*, std::string> texts = {
        {windows.forms().sales, "Bitte erst Verkaufsvorgang abschließen"_ansi},
        {windows.forms().deliveries, "Bitte erst Lieferung abschließen"_ansi},
        {windows.forms().articles, "Bitte erst Artikel abschließen"_ansi},
        {windows.forms().accounts, "Bitte erst Mitarbeiter abschließen"_ansi},
        {windows.forms().bookings, "Bitte erst Buchungen abschließen"_ansi},
    };
    // The guard's message text, or empty when it let the command through.
    auto guardText = [&windows] {
        try {
            windows.forms().main->checkPendingEdits();
        } catch (const ApplicationError& error) {
            return std::string(error.what());
        }
        return std::string();
    };
    // A new delivery is posted at once, so one is edited; an account is edited
    // too, every other table gets a new row.
    auto pend = [&windows](db::Table& table) {
        if (&table == &windows.forms().accounts->TableMitarbeiter) {
            table.edit();
            return;
        }
        table.insert();
        if (table.state() == db::dsBrowse) table.edit();
    };
    // Outside administrator mode the accounts table is read-only.
    windows.forms().main->adminMode = true;
    // FormShow opens the accounts window with administrator mode now set.
    windows.forms().accounts->FormShow();
    for (const auto& [table, window] : tables)
        table->open();
    // With every table open and nothing pending, the guard lets commands through.
    EXPECT_EQ(guardText(), "");

    // Each table alone names its window and brings it to the front.
    for (const auto& [table, window] : tables) {
        // Another window goes to the front first (bookings when the table belongs to articles), so
        // the guard has to bring the pending window forward itself.
        windows.forms().main->bringToFront(windows.forms().articles == window
                                               ? static_cast<QWidget*>(windows.forms().bookings)
                                               : windows.forms().articles);
        pend(*table);
        EXPECT_EQ(guardText(), texts.at(window)) << table->name().c_str();
        EXPECT_EQ(frontWindow(windows.forms()), window) << table->name().c_str();
        // Cancelled so that the next table is pending alone.
        table->cancel();
    }

    // With one table pending in every window they are named in order: sales,
    // deliveries, articles, accounts, bookings.
    const std::vector<db::Table*> pending = {
        &windows.forms().sales->TableVerkaufArtikel, &windows.forms().deliveries->TableLieferung,
        &windows.forms().articles->TableArtikelCode, &windows.forms().accounts->TableMitarbeiter,
        &windows.forms().bookings->TableBuchung};
    for (db::Table* table : pending)
        pend(*table);
    // The pending bookings row already carries ID 1.
    EXPECT_EQ(windows.forms().bookings->TableBuchung.fieldByName("ID").asInteger(), 1);
    // Cancelling in the listed order, each guard message must name the first window still pending,
    // which shows the order sales, deliveries, articles, accounts, bookings.
    for (db::Table* table : pending) {
        const auto window =
            std::find_if(tables.begin(), tables.end(), [&](auto& t) { return t.first == table; });
        EXPECT_EQ(guardText(), texts.at(window->second));
        table->cancel();
    }
    EXPECT_EQ(guardText(), "");
}

TEST_F(TillWindowTest, TheArticleImportWaitsForTheOpenSale) {
    ui::FileDialogRecorder files;
    // The sales window's 12-hour filter is taken from the clock when it opens.
    const std::time_t opened = vesk::test::localInstant(2024, 5, 1, 19);
    // Fixed before the windows open.
    vesk::test::setClock(opened);
    TillWindows windows(programFile());
    ASSERT_TRUE(windows.started());
    windows.ensureInternalAccounts();
    db::Table& sales = windows.forms().sales->TableVerkauf;
    sales.open();
    // A sale posted now on the Kasse account, without completion.
    sales.insert();
    sales.fieldByName("DATUM").setAsDateTime(Clock::nowDays());
    sales.fieldByName("GESAMTPREIS").setAsFloat(0);
    sales.fieldByName("MITARBEITER").setAsInteger(windows.forms().accounts->kasseId);
    sales.post();
    windows.forms().main->bringToFront(windows.forms().articles);
    // The import refuses with the sales message, rethrown so that EXPECT_THROW sees it, brings the
    // sales window forward and opens no file dialog.
    EXPECT_THROW(
        try { windows.forms().main->ArtikelImport1Click(); } catch (const ApplicationError& error) {
            EXPECT_STREQ(error.what(), "Bitte erst Verkaufsvorgang abschließen"_ansi);
            throw;
        },
        ApplicationError);
    EXPECT_EQ(frontWindow(windows.forms()), windows.forms().sales);
    EXPECT_TRUE(files.dialogs().empty());
    // The export is not held up by an open sale.
    windows.forms().main->ArtikelExport1Click();
    // Sixty-one minutes after the sale the import goes ahead and asks for a file.
    vesk::test::setClock(opened + 61 * 60);
    EXPECT_NO_THROW(windows.forms().main->ArtikelImport1Click());
    // The recorder holds the export's dialog and then the import's.
    ASSERT_EQ(files.dialogs().size(), 2u);
    EXPECT_STREQ(files.dialogs()[0].title.c_str(), "Artikel Export...");
    EXPECT_STREQ(files.dialogs()[1].title.c_str(), "Artikel Import...");
    Clock::reset();
}

TEST_F(TillWindowTest, TheInventoryTransferAsksFirst) {
    TillWindows windows(programFile());
    ASSERT_TRUE(windows.started());
    // No first, then Yes; the recorder gives its preset answer to the question the command asks.
    for (ui::MessageResult answer : {ui::MessageResult::No, ui::MessageResult::Yes}) {
        windows.forms().main->bringToFront(windows.forms().bookings);
        messages.answer(answer);
        windows.forms().main->InventurClick();
        ASSERT_FALSE(messages.messages().empty());
        const auto& question = messages.messages().back();
        EXPECT_STREQ(question.text.c_str(),
                     "Die Funktion überträgt Inventurdaten in die Buchungsliste. Fortfahren?"_ansi);
        EXPECT_STREQ(question.caption.c_str(), "Inventur");
        EXPECT_EQ(question.icon, ui::MessageIcon::Question);
        EXPECT_EQ(question.buttons, ui::MessageButtons::YesNo);
        // Yes leaves articles in front, and No leaves bookings where they were.
        EXPECT_EQ(frontWindow(windows.forms()), answer == ui::MessageResult::Yes
                                                    ? static_cast<QWidget*>(windows.forms().articles)
                                                    : windows.forms().bookings);
    }
}

// The cash audit books through the rules: the bookings window comes to the
// front on the new booking, and the accounts window reads its sums again.
TEST_F(TillWindowTest, TheCashAuditsBookingShowsInTheBookingsAndAccountsWindows) {
    TillWindows windows(programFile());
    ASSERT_TRUE(windows.started());
    windows.ensureInternalAccounts();
    const TillForms& forms = windows.forms();
    const int kasse = forms.accounts->kasseId;
    forms.main->bringToFront(forms.accounts);
    ASSERT_TRUE(forms.accounts->TableMitarbeiter.locate("ID", {kasse}));
    // The Kasse account starts at 0.
    ASSERT_DOUBLE_EQ(forms.accounts->computeBalance(), 0);
    forms.cashAudit->FormShow();
    // A decimal comma; the audit books 12.5 from the Inventur account to Kasse, which raises
    // Kasse's balance by that amount.
    forms.cashAudit->EditIstbestand->setText("12,5");
    forms.cashAudit->ButtonOKClick();
    EXPECT_EQ(frontWindow(forms), forms.bookings);
    EXPECT_EQ(forms.bookings->TableBuchung.fieldByName("SOLL_KONTO").asInteger(), forms.accounts->inventurId);
    EXPECT_EQ(forms.bookings->TableBuchung.fieldByName("HABEN_KONTO").asInteger(), kasse);
    EXPECT_EQ(forms.bookings->TableBuchung.fieldByName("BETRAG").asCurrency(), 12.5);
    // Located again so that computeBalance reads the new sums.
    ASSERT_TRUE(forms.accounts->TableMitarbeiter.locate("ID", {kasse}));
    EXPECT_DOUBLE_EQ(forms.accounts->computeBalance(), 12.5);
}

TEST_F(TillWindowTest, ThePartyReportOpensOnTheLastPartysTimes) {
    TillWindows windows(programFile());
    ASSERT_TRUE(windows.started());
    // Fixed, so that now and the report's times agree.
    vesk::test::setClock(vesk::test::localInstant(2026, 5, 1, 23, 0));
    const double now = Clock::nowDays();
    // The first party ended three hours before now. The second one's end lies before its start,
    // which marks it as still on, so the report ends it now.
    const struct {
        double start;
        double end;
        double shownEnd;
        const char* party;
    } cases[] = {
        {now - 0.25, now - 0.125, now - 0.125, "ended"},
        {now - 0.25, now - 0.5, now, "still on: it ends now"},
    };
    for (const auto& c : cases) {
        windows.forms().sales->partyStart = c.start;
        windows.forms().sales->partyEnd = c.end;
        std::string from, to;
        // Queued before the command because the report window runs its own loop; the timer reads
        // both time fields and rejects the window so the command returns.
        QTimer::singleShot(0, [&windows, &from, &to] {
            TPartyForm& party = *windows.forms().party;
            from = party.EditFromDate->text().toStdString();
            to = party.EditToDate->text().toStdString();
            party.reject();
        });
        windows.forms().main->PartyAuswertungClick();
        // Compared in the display format that the report's fields use.
        EXPECT_EQ(from, ui::toQString(ui::Format::dateTime(c.start)).toStdString()) << c.party;
        EXPECT_EQ(to, ui::toQString(ui::Format::dateTime(c.shownEnd)).toStdString()) << c.party;
    }
}

TEST_F(TillWindowTest, TheSettingsCommandWritesOnlyAfterOk) {
    TillWindows windows(programFile());
    ASSERT_TRUE(windows.started());
    for (bool ok : {false, true}) {
        // The settings dialog is modal; the timer types an organisation and presses Cancel in the
        // first round and OK in the second.
        QTimer::singleShot(0, [&windows, ok] {
            windows.forms().settings->EditOrganisation->setText(ok ? "Gesichert" : "Verworfen");
            (ok ? windows.forms().settings->ButtonOK : windows.forms().settings->ButtonCancel)->click();
        });
        windows.forms().main->ConfigurationClick();
        // After Cancel nothing is stored; after OK the typed name is.
        EXPECT_EQ(value("select string_value from config where entry_name = 'Organisation'"),
                  ok ? "Gesichert" : "");
    }
    // After both rounds the port and the report folder read 8080 and reports/.
    EXPECT_EQ(value("select int_value from config where entry_name = 'serverPort'"), "8080");
    EXPECT_EQ(value("select string_value from config where entry_name = 'reportPath'"), "reports/");
}
