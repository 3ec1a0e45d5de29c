#pragma once
// Dbconvertfrm: the administration dialog over three aliases of one database:
// the main database M, the old one M + "_OLD" that the installer leaves behind
// when the schema version changes, and the backup M + "_BACKUP". Its buttons
// create missing schemas, check the schema, upgrade the old database into the
// main one, empty, back up, restore and unlock the main database.

#include "core/stringarrays.h"
#include "core/strings.h"
#include "dbtools/schema/schema.h"

#include <QDialog>

#include <memory>
#include <ostream>

class QPlainTextEdit;
class QPushButton;
class TConfigDataModule;
class TLoginForm;
class TStatusForm;

namespace vesk::db {
class Database;
class ParamList;
} // namespace vesk::db

// The copy's progress on a status dialog of its own, shown while the logger lives.
class DBlogger : public vesk::vcl::ProgressLoger {
public:
    explicit DBlogger(std::ostream& log);
    ~DBlogger() override;
    DBlogger(const DBlogger&) = delete;
    DBlogger& operator=(const DBlogger&) = delete;

    // Shows the dialog and the table with its counts.
    void show() override;

    TStatusForm* statusForm;
};

// What the dialog learnt of one alias when it was shown.
struct AliasProbe {
    bool present = false;
    // The "dbVersion" entry; -1 without one.
    int version = -1;
};

struct DialogInput {
    vesk::STRING mainAlias;
    AliasProbe main;
    AliasProbe old;
    AliasProbe backup;
    bool schemaFileExists = false;
    // The command line's last word is UPGRADE.
    bool upgradeRequested = false;
    bool unlockAvailable = true;
};

struct DialogState {
    bool create = false;
    bool check = false;
    bool upgrade = false;
    bool empty = false;
    bool backup = false;
    bool restore = false;
    bool unlock = false;
    vesk::ArrayOfStrings hints;
};

// The buttons that make sense and the memo's hints for what the aliases hold.
DialogState dialogState(const DialogInput& input);

// Whether the last word of a command line is UPGRADE, in any case.
bool upgradeRequested(const vesk::STRING& commandLine);

class TDbConvertForm : public QDialog {
public:
    // settings: the store that reads and writes each database's settings;
    // login: the dialog that asks for a server's user and password. The schema
    // file <M>.XML lies beside programFile (the running program by default);
    // commandLine is the program's own without the program name.
    TDbConvertForm(TConfigDataModule& settings, TLoginForm& login, QWidget* owner = nullptr,
                   const vesk::STRING& programFile = vesk::STRING(),
                   const vesk::STRING& commandLine = vesk::STRING());
    ~TDbConvertForm() override;

    // The main alias M.
    virtual vesk::STRING getAliasName() const = 0;
    // A new, empty schema of the kind this dialog works with.
    virtual std::unique_ptr<vesk::vcl::DatabaseSchema> createSchema() const;

    // Checks the destination against the schema file, then replaces its rows
    // with the source's in one transaction; the log goes to the memo.
    void copyDatabase(const vesk::vcl::DBconnector& source, const vesk::vcl::DBconnector& destination);
    // The text's lines, without blanks and CR at their ends, become the memo's.
    void setMemoText(const vesk::STRING& text);
    vesk::STRING schemaFile() const;

    void FormShow();
    void DatabaseLogin(vesk::db::Database& connection, vesk::db::ParamList& login);
    void ButtonCreateClick();
    void ButtonCheckClick();
    void UpgradeButtonClick();
    void EmptyButtonClick();
    void BackupButtonClick();
    void RestoreButtonClick();
    void SessionButtonClick();

    QPlainTextEdit* Memo;
    QPushButton* ButtonCreate;
    QPushButton* ButtonCheck;
    QPushButton* UpgradeButton;
    QPushButton* EmptyButton;
    QPushButton* BackupButton;
    QPushButton* RestoreButton;
    QPushButton* SessionButton;

    int mainVersion = -1;
    int backupVersion = -1;
    vesk::vcl::DBconnector mainConnector;
    vesk::vcl::DBconnector oldConnector;
    vesk::vcl::DBconnector backupConnector;
    int mainDriverKind = 0;
    int oldDriverKind = 0;
    int backupDriverKind = 0;

protected:
    void showEvent(QShowEvent* event) override;

    // Whether the Unlock button may be offered.
    bool unlockAvailable = true;

private:
    TConfigDataModule& settings;
    TLoginForm& loginForm;
    AliasProbe probeAlias(vesk::db::Database& probe, const vesk::vcl::DBconnector& connector,
                          int& driverKind);
    void applyState(const DialogState& state);
    void createOn(vesk::vcl::DatabaseSchema& schema, const vesk::vcl::DBconnector& connector, int driverKind);
    vesk::STRING checkAlias(const vesk::vcl::DatabaseSchema& expected,
                            const vesk::vcl::DBconnector& connector);
    bool confirm(const vesk::STRING& question) const;
    void copyInto(const vesk::vcl::DBconnector& source, const vesk::vcl::DBconnector& destination,
                  QPushButton* button, const char* question);
    void addMemoLine(const vesk::STRING& line);

    vesk::STRING programFile;
    vesk::STRING commandLine;
};

// Opens the alias exclusively; refused while a till runs on it or another program holds it open.
std::unique_ptr<vesk::db::Database> openExclusive(const vesk::vcl::DBconnector& connector);
