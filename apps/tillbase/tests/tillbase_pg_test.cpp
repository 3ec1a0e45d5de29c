/*
 * Runs the handler tests and two PostgreSQL-only tests against a PostgreSQL cluster given by
 * settings. Each alias a test registers gets a fresh database, and all of them are dropped at
 * teardown. PostgresAliases creates the databases and writes their alias text. OnEngine fixes the
 * engine, so the Handlers fixture included after it registers its aliases on PostgreSQL.
 * AcrossEngines and LoginToPostgres are plain fixtures for the copy between engines and the login
 * dialog.
 */
#include "platform/db/tests/pg_backend.h"

#include "admin.h"
#include "core/charset.h"

#include <QLineEdit>
#include <QTimer>

#include <vector>

// Databases of the test's own in the throw-away cluster, dropped afterwards.
class PostgresAliases : public AdminTool {
protected:
    void SetUp() override {
        AdminTool::SetUp();
        cluster = pgtest::settings();
        // Without all four settings each test fails fatally here, which also stops the Handlers
        // SetUp from registering aliases.
        ASSERT_EQ(cluster.size(), 4u) << "no PostgreSQL cluster: set VESK_PG_* or VESK_PG_ENV";
    }
    void TearDown() override {
        // WITH (FORCE) drops a database even while a connection to it is still open.
        for (const std::string& name : databases)
            pgtest::admin(cluster, "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
        AdminTool::TearDown();
    }

    std::string postgresAlias(const std::string& alias) override {
        // Names are unique per process and per database made so far: in process 4321 the third
        // database is vesk_tb4321_2.
        std::string name = "vesk_tb" + std::to_string(getpid()) + "_" + std::to_string(databases.size());
        for (char& c : name)
            c = vesk::asciiLower(c);
        // Built from template0 with UTF8 and the C collation, so text sorts by bytes whatever the
        // server's defaults.
        pgtest::admin(cluster, "CREATE DATABASE " + name + " TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' "
                               "LC_CTYPE 'C'");
        databases.push_back(name);
        // No password line is written; the login test gets its password from the dialog.
        return "HOST=" + cluster["VESK_PG_HOST"] + "\nPORT=" + cluster["VESK_PG_PORT"] + "\nDATABASE NAME=" + name +
               "\nUSER NAME=" + userFor(alias) + "\n";
    }

    // Tests override this to put another user into the alias.
    virtual std::string userFor(const std::string&) { return cluster["VESK_PG_USER"]; }

    // The four connection settings, looked up by their VESK_PG_ keys.
    std::map<std::string, std::string> cluster;
    // Databases made so far; its size numbers the next name.
    std::vector<std::string> databases;
};

class OnEngine : public PostgresAliases {
protected:
    // Read by the Handlers SetUp when it registers the three aliases.
    static constexpr Engine engine = Engine::postgres;
};

#include "handlers.h"

// The club's server database backed up into an embedded file, and back.
class AcrossEngines : public PostgresAliases {
protected:
    std::unique_ptr<TTillbaseConvertForm> copied(Engine main, Engine backup) {
        addAlias("RIVOD", main);
        addAlias("RIVOD_BACKUP", backup);
        createTill("RIVOD");
        fillTill("RIVOD");
        createTill("RIVOD_BACKUP");
        auto form = std::make_unique<TTillbaseConvertForm>(config, login, nullptr, (programFolder + "/tillbase").c_str());
        form->show();
        return form;
    }
    ui::MessageRecorder messages;
};

TEST_F(AcrossEngines, BackupAndRestoreKeepEveryRow) {
    for (auto [main, backup] : {std::pair{Engine::postgres, Engine::sqlite}, std::pair{Engine::sqlite, Engine::postgres}}) {
        configText.clear();
        auto form = copied(main, backup);
        const std::string original = dump("RIVOD");
        form->copyDatabase(form->mainConnector, form->backupConnector);
        EXPECT_EQ(dump("RIVOD_BACKUP"), original);
        Connection("RIVOD").run("DELETE FROM ARTIKEL");
        Connection("RIVOD").run("UPDATE VERKAUF SET GESAMTPREIS = 1");
        form->copyDatabase(form->backupConnector, form->mainConnector);
        EXPECT_EQ(dump("RIVOD"), original);
        form.reset();
        // Drops this pass's databases and empties the list, so the second pass starts its names at
        // _0 again.
        for (const std::string& name : databases)
            pgtest::admin(cluster, "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
        databases.clear();
    }
}

// The alias names a user that does not exist; the login dialog gives the real one.
class LoginToPostgres : public PostgresAliases {
protected:
    std::string userFor(const std::string&) override { return "nobody"; }
};

TEST_F(LoginToPostgres, TheDialogAsksForEachAliasAndKeepsThePasswordOutOfTheMemo) {
    addAlias("RIVOD", Engine::postgres);
    login.answerAtOnce = false;
    std::vector<std::string> asked;
    std::vector<bool> startedEmpty;
    // Answers the dialog from the event loop once it is open: it records the title and whether the
    // password began empty, types the cluster user and a password, and clicks OK.
    auto answer = [&] {
        QTimer::singleShot(0, [&] {
            asked.push_back(ui::fromQString(login.windowTitle()).c_str());
            startedEmpty.push_back(login.EditPassword->text().isEmpty());
            EXPECT_EQ(login.EditPassword->echoMode(), QLineEdit::Password);
            login.EditUserName->setText(QString::fromStdString(cluster["VESK_PG_USER"]));
            login.EditPassword->setText("geheim!");
            login.ButtonOK->click();
        });
    };
    answer();
    TTillbaseConvertForm form(config, login, nullptr, (programFolder + "/tillbase").c_str());
    form.show();
    EXPECT_EQ(asked, std::vector<std::string>{"Login to RIVOD"});
    EXPECT_EQ(form.mainConnector.userName, STRING(cluster["VESK_PG_USER"].c_str()));
    EXPECT_EQ(form.mainConnector.password, "geheim!");
    // The schema is created with the credentials typed, without asking again.
    form.ButtonCreateClick();
    EXPECT_EQ(memo(form).find("failed"), std::string::npos) << memo(form);
    answer();
    TTillbaseConvertForm again(config, login, nullptr, (programFolder + "/tillbase").c_str());
    again.show();
    // A second form asks once more, and both dialogs began with an empty password.
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(startedEmpty, (std::vector<bool>{true, true}));
    again.ButtonCheckClick();
    EXPECT_EQ(memo(again), "RIVOD:\nNo errors");
    addAlias("RIVOD_BACKUP", Engine::sqlite);
    createTill("RIVOD_BACKUP");
    again.copyDatabase(again.mainConnector, again.backupConnector);
    EXPECT_EQ(memo(again).find("geheim"), std::string::npos) << memo(again);
    EXPECT_NE(memo(again).find("USER NAME=" + cluster["VESK_PG_USER"]), std::string::npos) << memo(again);
}
