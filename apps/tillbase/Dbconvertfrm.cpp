/*
 * Runs the database administration dialog for one alias and its _OLD and _BACKUP siblings.
 * FormShow probes each alias for presence and dbVersion, and dialogState turns what it finds into
 * the enabled buttons and the hint lines. Each button then works on exclusive connections from
 * openExclusive, which refuses while a till holds the lock. Backup, Restore and Upgrade go through
 * copyDatabase, which checks the schemas against the alias's XML file and copies the tables with
 * progress shown by DBlogger. Credentials typed at a login prompt are kept in the matching
 * connector and reused for later connections, so FormShow must run before any button, as it also
 * sets the aliases and the remembered versions.
 */
#include "apps/tillbase/Dbconvertfrm.h"

#include "apps/common/Config.h"
#include "apps/common/Statusfrm.h"
#include "apps/tillbase/Logindlg.h"
#include "core/files.h"
#include "core/memstream.h"
#include "core/numbers.h"
#include "core/tokenizer.h"
#include "platform/db/aliases.h"
#include "platform/db/errors.h"
#include "platform/db/query.h"
#include "platform/db/session.h"
#include "platform/db/tilllock.h"
#include "platform/os/system.h"
#include "platform/ui/application.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/qtext.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>

using namespace vesk;

namespace {

// The hints of the main database's own buttons, for a main version of 0 or more.
void mainHints(const DialogInput& in, const STRING& old, const STRING& backup, DialogState& state) {
    const STRING& main = in.mainAlias;
    if (in.schemaFileExists) {
        // With a readable backup the hint covers both databases, for example "...schema of RIVOD
        // and RIVOD_BACKUP databases."
        const bool both = in.backup.version >= 0;
        state.hints.append("Click on \"Check\" to test the schema of " + main +
                           (both ? " and " + backup : STRING()) + " database" + (both ? "s" : "") + ".");
        state.hints.append(STRING());
        state.check = true;
    }
    // An upgrade needs the old database to read from.
    if (in.old.present && (in.upgradeRequested || in.main.version > in.old.version)) {
        // For example, main 6 and old 5 offer Upgrade; main 6 and old 6 offer it only when the
        // command line asks for it. FormShow counts an old database whose version is unreadable as
        // 0.
        state.hints.append("Click on \"Upgrade\" to copy and convert your data from " + old + " to " + main +
                           " databases.");
        state.hints.append(STRING());
        state.upgrade = true;
    }
    // Only called for a readable main database, so there Empty is always offered. Each hint is
    // followed by an empty line in the memo.
    state.hints.append("Click on \"Empty\" to remove all data from " + main + " database.");
    state.hints.append(STRING());
    state.empty = true;
}

} // namespace

DialogState dialogState(const DialogInput& in) {
    DialogState state;
    const STRING& main = in.mainAlias;
    const STRING old = main + "_OLD";
    const STRING backup = main + "_BACKUP";
    // A present alias with no readable version needs a schema. With only the main alias needing
    // one, the hint reads "Click on "Create" to create the schema on RIVOD database."
    const bool mainNeeds = in.main.present && in.main.version < 0;
    const bool backupNeeds = in.backup.present && in.backup.version < 0;
    if (mainNeeds || backupNeeds) {
        const bool both = mainNeeds && backupNeeds;
        state.hints.append("Click on \"Create\" to create the schema on " + (mainNeeds ? main : STRING()) +
                           (both ? " and " : "") + (backupNeeds ? backup : STRING()) + " database" +
                           (both ? "s" : "") + ".");
        state.hints.append(STRING());
        state.create = true;
    }
    // An absent alias counts as -1 whatever its version field holds.
    const int mainVersion = in.main.present ? in.main.version : -1;
    const int backupVersion = in.backup.present ? in.backup.version : -1;
    if (mainVersion >= 0) mainHints(in, old, backup, state);
    // Backup and Restore need equal readable versions: 6 and 6 offers both buttons, 6 and 5
    // neither.
    if (mainVersion >= 0 && backupVersion >= 0 && mainVersion == backupVersion) {
        state.hints.append("Click on \"Backup\" to backup your data from " + main + " to " + backup +
                           " databases.");
        state.hints.append(STRING());
        state.hints.append("Click on \"Restore\" to restore your data from " + backup + " to " + main +
                           " databases.");
        state.hints.append(STRING());
        state.backup = state.restore = true;
    }
    if (mainVersion >= 0 && in.unlockAvailable) {
        state.hints.append("Click on \"Unlock\" to unlock your data from " + main + " database.");
        state.hints.append(STRING());
        state.unlock = true;
    }
    // The last hint is added in every state.
    state.hints.append("Use BDE-Administration to check whether required databases exist.");
    return state;
}

bool upgradeRequested(const STRING& commandLine) {
    ArrayOfStrings words;
    splitCommandLine(words, commandLine.c_str());
    // Only the last word counts, compared without regard to case: "tillbase upgrade" asks for an
    // upgrade, "UPGRADE now" does not, and an empty command line gives false.
    return words.size() > 0 && words[words.size() - 1].compareCI("UPGRADE") == 0;
}

std::unique_ptr<db::Database> openExclusive(const vcl::DBconnector& connector) {
    db::ParamList login;
    // An empty user name or password is left out, so no empty value is sent.
    if (!connector.userName.isEmpty()) login.setValue("USER NAME", connector.userName);
    if (!connector.password.isEmpty()) login.setValue("PASSWORD", connector.password);
    // The lock is checked before any connection is made, so a running till causes a TillLockError
    // and no connection.
    if (db::tillLockHeld(connector.alias, login))
        throw db::TillLockError("A running till holds the database " + connector.alias +
                                "; close the till first");
    auto connection = std::make_unique<db::Database>();
    connector.connect(*connection, true);
    // The caller owns the connection and closes it by resetting the pointer.
    return connection;
}

// The status form is created here, and the destructor closes and deletes it.
DBlogger::DBlogger(std::ostream& log) : ProgressLoger(log), statusForm(new TStatusForm()) {}

DBlogger::~DBlogger() {
    statusForm->close();
    delete statusForm;
}

void DBlogger::show() {
    if (!statusForm->isVisible()) statusForm->show();
    // With currentText "ARTICLE", 120 table records and 5000 in total, the status reads "ARTICLE
    // (120 Total:5000)".
    statusForm->setStatus("Copy", currentText + " (" + decimal(tableRecords) +
                                      " Total:" + decimal(totalRecords) + ")");
}

TDbConvertForm::TDbConvertForm(TConfigDataModule& settings, TLoginForm& login, QWidget* owner,
                               const STRING& programFile, const STRING& commandLine)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint),
      Memo(new QPlainTextEdit(this)), settings(settings), loginForm(login),
      programFile(programFile.isEmpty() ? os::programFile() : programFile), commandLine(commandLine) {
    setObjectName("DbConvertForm");
    setWindowTitle("Database Administration");
    setFixedSize(682, 265);
    Memo->setObjectName("Memo");
    Memo->setReadOnly(true);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setGeometry(8, 8, 665, 217);
    auto button = [this](const char* name, const char* caption, int left, void (TDbConvertForm::*click)()) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setGeometry(left, 232, 75, 25);
        b->setAutoDefault(false);
        // Each click goes through ui::guarded to the given member function. autoDefault is off, so
        // Enter does not press a focused button.
        connect(b, &QPushButton::clicked, this, ui::guarded([this, click] { (this->*click)(); }));
        return b;
    };
    ButtonCreate = button("ButtonCreate", "Create", 8, &TDbConvertForm::ButtonCreateClick);
    ButtonCheck = button("ButtonCheck", "Check", 88, &TDbConvertForm::ButtonCheckClick);
    UpgradeButton = button("UpgradeButton", "Upgrade", 168, &TDbConvertForm::UpgradeButtonClick);
    EmptyButton = button("EmptyButton", "Empty", 248, &TDbConvertForm::EmptyButtonClick);
    BackupButton = button("BackupButton", "Backup", 336, &TDbConvertForm::BackupButtonClick);
    RestoreButton = button("RestoreButton", "Restore", 416, &TDbConvertForm::RestoreButtonClick);
    SessionButton = button("SessionButton", "Unlock", 600, &TDbConvertForm::SessionButtonClick);
}

TDbConvertForm::~TDbConvertForm() = default;

std::unique_ptr<vcl::DatabaseSchema> TDbConvertForm::createSchema() const {
    return std::make_unique<vcl::DatabaseSchema>();
}

STRING TDbConvertForm::schemaFile() const {
    // The schema file is the alias name plus ".XML", resolved against the program file by
    // fullPath; for RIVOD that is RIVOD.XML.
    return fullPath(programFile, getAliasName() + ".XML");
}

void TDbConvertForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only shows started by the application probe again; a spontaneous show from the window
    // system, such as restoring the window, does not.
    if (!event->spontaneous()) FormShow();
}

void TDbConvertForm::setMemoText(const STRING& text) {
    T_STRING lines(text);
    STRING joined;
    if (!text.isEmpty())
        for (T_STRING line = lines.getFirstToken("\n");; line = lines.getNextToken()) {
            line.stripTrailingChar('\r');
            if (line.beginsWith("\r")) line.cutLeft(1);
            joined += line;
            if (!lines.hasNextToken()) break;
            joined += "\n";
        }
    Memo->setPlainText(ui::toQString(joined));
}

void TDbConvertForm::addMemoLine(const STRING& line) {
    Memo->appendPlainText(ui::toQString(line));
}

AliasProbe TDbConvertForm::probeAlias(db::Database& probe, const vcl::DBconnector& connector,
                                      int& driverKind) {
    AliasProbe result;
    db::Session& session = db::Session::defaultSession();
    // An absent alias returns with present unset and sets neither the version nor driverKind.
    if (!session.isAlias(connector.alias)) return result;
    probe.setAliasName(connector.alias);
    probe.setExclusive(false);
    result.present = true;
    // driverKind is set even when the database turns out to be missing, so Create can use it.
    driverKind = vcl::getDriverKind(session.getAliasDriverName(connector.alias));
    try {
        probe.open();
    } catch (const db::MissingDatabase&) {
        // A database still to be created: Create makes it.
        return result;
    }
    // Settings now read from the probe, so dbVersion is the probed database's own value.
    settings.setDatabase(&probe);
    result.version = settings.getInt("dbVersion", -1);
    // The probe is closed so FormShow can point the same object at the next alias.
    probe.close();
    return result;
}

void TDbConvertForm::FormShow() {
    // Everything starts disabled, so a probe that throws leaves no button enabled.
    for (QPushButton* b :
         {ButtonCreate, ButtonCheck, UpgradeButton, EmptyButton, BackupButton, RestoreButton, SessionButton})
        b->setEnabled(false);
    mainVersion = backupVersion = -1;
    DialogInput input;
    input.mainAlias = getAliasName();
    mainConnector.alias = input.mainAlias;
    oldConnector.alias = input.mainAlias + "_OLD";
    backupConnector.alias = input.mainAlias + "_BACKUP";
    Memo->clear();
    db::Session::defaultSession().open();
    db::Database probe;
    probe.setDatabaseName("theDatabaseDB");
    // A login prompt during probing goes to DatabaseLogin, which keeps the credentials for later
    // connections.
    probe.onLogin = [this](db::Database& connection, db::ParamList& login) {
        DatabaseLogin(connection, login);
    };
    input.old = probeAlias(probe, oldConnector, oldDriverKind);
    // With the old database present but unreadable, its version counts as 0, so any readable main
    // version above 0 offers Upgrade.
    if (input.old.present && input.old.version < 0) input.old.version = 0;
    input.main = probeAlias(probe, mainConnector, mainDriverKind);
    input.backup = probeAlias(probe, backupConnector, backupDriverKind);
    mainVersion = input.main.version;
    backupVersion = input.backup.version;
    // A zero result from checkAccess is taken to mean the schema file exists.
    input.schemaFileExists = checkAccess(schemaFile(), 0) == 0;
    input.upgradeRequested = upgradeRequested(commandLine);
    input.unlockAvailable = unlockAvailable;
    applyState(dialogState(input));
}

void TDbConvertForm::applyState(const DialogState& state) {
    ButtonCreate->setEnabled(state.create);
    ButtonCheck->setEnabled(state.check);
    UpgradeButton->setEnabled(state.upgrade);
    EmptyButton->setEnabled(state.empty);
    BackupButton->setEnabled(state.backup);
    RestoreButton->setEnabled(state.restore);
    SessionButton->setEnabled(state.unlock);
    for (const STRING& line : state.hints)
        addMemoLine(line);
}

void TDbConvertForm::DatabaseLogin(db::Database& connection, db::ParamList& login) {
    loginForm.setWindowTitle(ui::toQString("Login to " + connection.aliasName()));
    loginForm.EditUserName->setText(ui::toQString(login.value("USER NAME")));
    loginForm.EditPassword->clear();
    // On cancel, the login parameters and connectors stay as they were.
    if (loginForm.exec() != QDialog::Accepted) return;
    const STRING userName = ui::fromQString(loginForm.EditUserName->text());
    const STRING password = ui::fromQString(loginForm.EditPassword->text());
    // The password is cleared again so it does not stay in the dialog.
    loginForm.EditPassword->clear();
    login.setValue("USER NAME", userName);
    login.setValue("PASSWORD", password);
    // Only the first connector whose alias matches the connection gets the credentials.
    for (vcl::DBconnector* connector : {&mainConnector, &oldConnector, &backupConnector})
        if (connector->alias == connection.aliasName()) {
            connector->userName = userName;
            connector->password = password;
            return;
        }
}

void TDbConvertForm::createOn(vcl::DatabaseSchema& schema, const vcl::DBconnector& connector,
                              int driverKind) {
    try {
        // A failure is written to the memo and does not stop Create from working on the other
        // alias.
        schema.dropTables(connector, driverKind);
        schema.createSynonyms(connector, driverKind);
        schema.createDatabase(connector, driverKind);
    } catch (const std::exception& error) {
        addMemoLine("Creating the schema on " + connector.alias + " failed: " + error.what());
    }
}

void TDbConvertForm::ButtonCreateClick() {
    if (checkAccess(schemaFile(), 0) == 0) {
        std::unique_ptr<vcl::DatabaseSchema> schema = createSchema();
        schema->readSchemaFile(schemaFile());
        db::Session& session = db::Session::defaultSession();
        // Backup is handled before main, and only aliases that exist and had no readable version
        // at FormShow.
        if (session.isAlias(backupConnector.alias) && backupVersion < 0)
            createOn(*schema, backupConnector, backupDriverKind);
        if (session.isAlias(mainConnector.alias) && mainVersion < 0)
            createOn(*schema, mainConnector, mainDriverKind);
    }
    // The button ends as "Finish" and disabled even when no schema file exists and nothing was
    // created.
    ButtonCreate->setText("Finish");
    ButtonCreate->setEnabled(false);
}

STRING TDbConvertForm::checkAlias(const vcl::DatabaseSchema& expected, const vcl::DBconnector& connector) {
    try {
        std::unique_ptr<vcl::DatabaseSchema> actual = createSchema();
        // Errors are turned into text, so a failure on main still lets the backup be checked.
        return vcl::checkDatabase(*actual, expected, connector);
    } catch (const LibraryException& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}

void TDbConvertForm::ButtonCheckClick() {
    std::unique_ptr<vcl::DatabaseSchema> expected = createSchema();
    expected->readSchemaFile(schemaFile());
    STRING text = mainConnector.alias + ":\n" + checkAlias(*expected, mainConnector);
    // The backup is checked only while Backup is enabled, that is, when both versions were equal
    // and readable. The memo then holds "RIVOD:\n..." followed by "\n\nRIVOD_BACKUP:\n...".
    if (BackupButton->isEnabled())
        text += "\n\n" + backupConnector.alias + ":\n" + checkAlias(*expected, backupConnector);
    setMemoText(text);
}

bool TDbConvertForm::confirm(const STRING& question) const {
    return ui::messageBox(question, ui::Application::instance().title(), ui::MessageIcon::Question,
                          ui::MessageButtons::YesNo) == ui::MessageResult::Yes;
}

void TDbConvertForm::copyInto(const vcl::DBconnector& source, const vcl::DBconnector& destination,
                              QPushButton* button, const char* question) {
    // Answering No changes nothing. If copyDatabase throws, the button keeps its caption.
    if (!confirm(question)) return;
    copyDatabase(source, destination);
    button->setText("Finish");
}

void TDbConvertForm::BackupButtonClick() {
    copyInto(mainConnector, backupConnector, BackupButton,
             "Do you really want to overwrite your backup database?");
}

void TDbConvertForm::RestoreButtonClick() {
    copyInto(backupConnector, mainConnector, RestoreButton,
             "Do you really want to overwrite your main database?");
}

void TDbConvertForm::UpgradeButtonClick() {
    if (!confirm("Do you really want to overwrite your main database?")) return;
    auto finish = [this] {
        UpgradeButton->setText("Finish");
        UpgradeButton->setEnabled(false);
    };
    int version = -1;
    try {
        // The main database's version is read before the copy and written back after it: with main
        // 6 and old 5, the copy brings 5 along and setInt restores 6.
        std::unique_ptr<db::Database> main = openExclusive(mainConnector);
        settings.setDatabase(main.get());
        version = settings.getInt("dbVersion", -1);
        // The connection is closed before copyDatabase opens its own exclusive connections.
        main.reset();
        copyDatabase(oldConnector, mainConnector);
    } catch (...) {
        // The copy rolled back: the main database keeps its rows and its version.
        finish();
        throw;
    }
    // The copy brought the old version along; the main database keeps its own.
    std::unique_ptr<db::Database> main = openExclusive(mainConnector);
    settings.setDatabase(main.get());
    settings.setInt("dbVersion", version);
    // Tells the next installation that this upgrade is done.
    settings.setString(upgradedFromEntry, db::aliases::describe(oldConnector.alias).physicalPath);
    main.reset();
    finish();
}

void TDbConvertForm::EmptyButtonClick() {
    if (!confirm("Do you really want to empty your main database?")) return;
    std::unique_ptr<db::Database> main = openExclusive(mainConnector);
    // emptyDatabase empties all tables in one transaction and writes the previous dbVersion back,
    // so the version survives.
    settings.emptyDatabase(*main);
    main.reset();
    EmptyButton->setText("Finish");
}

void TDbConvertForm::SessionButtonClick() {
    std::unique_ptr<db::Database> main = openExclusive(mainConnector);
    db::Query query(main->session());
    query.setDatabaseName(main->databaseName());
    // Removes the CONFIG rows whose entry names begin with "session" or "lock".
    query.setSQL("delete from CONFIG where ENTRY_NAME like 'session%' or ENTRY_NAME like 'lock%'");
    query.execSQL();
    SessionButton->setText("Finish");
    SessionButton->setEnabled(false);
}

void TDbConvertForm::copyDatabase(const vcl::DBconnector& source, const vcl::DBconnector& destination) {
    STRING logText;
    // The log collects in logText and replaces the memo once the copy has finished.
    BasicOMemoryStream<STRING, char> log(logText);
    DBlogger logger(log);
    std::unique_ptr<vcl::DatabaseSchema> sourceSchema = createSchema();
    std::unique_ptr<vcl::DatabaseSchema> destinationSchema = createSchema();
    logger.show();
    log << "Copying tables\n";
    int total = 0;
    {
        std::unique_ptr<db::Database> from = openExclusive(source);
        std::unique_ptr<db::Database> to = openExclusive(destination);
        log << "Source\n";
        vcl::writeDatabaseDescription(*from, log);
        log << "Destination\n";
        vcl::writeDatabaseDescription(*to, log);
        settings.setDatabase(from.get());
        sourceSchema->dbVersion = settings.getInt("dbVersion", -1);
        settings.setDatabase(to.get());
        destinationSchema->dbVersion = settings.getInt("dbVersion", -1);
        // The versions read through settings are kept across readSchemaFromDatabase and put back
        // afterwards, so they stand whatever those reads set.
        const int sourceVersion = sourceSchema->dbVersion;
        const int destinationVersion = destinationSchema->dbVersion;
        sourceSchema->readSchemaFromDatabase(*from);
        destinationSchema->readSchemaFromDatabase(*to);
        sourceSchema->dbVersion = sourceVersion;
        destinationSchema->dbVersion = destinationVersion;
        // Without a schema file the tables are copied unchecked.
        if (checkAccess(schemaFile(), 0) == 0) {
            std::unique_ptr<vcl::DatabaseSchema> expected = createSchema();
            expected->readSchemaFile(schemaFile());
            // Indexes are no data: a destination made before one was added gets it.
            destinationSchema->addMissingIndexes(*expected);
            // The destination must match the expected schema after its missing indexes are added,
            // and the source must have every expected table; either failure throws before any row
            // is copied.
            const STRING differences = destinationSchema->compareSchema(*expected);
            if (!differences.isEmpty())
                throw LibraryException("Database check failed for " + destination.alias + ":\n" +
                                       differences);
            const STRING missing = expected->missingSourceTables(*sourceSchema);
            if (!missing.isEmpty())
                throw LibraryException("Database check failed for " + source.alias + ":\n" + missing);
        }
        // One transaction: a failure leaves the destination as it was.
        total = destinationSchema->copyTables(*sourceSchema, &logger);
    }
    // Both connections are released at the end of the block, before the final count is shown.
    logger.show();
    log << decimal(total) << " records copied\n";
    log.flush();
    setMemoText(logText);
}
