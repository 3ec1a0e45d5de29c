/*
 * Typed versions, over engines::PostgresOnly, of two PostgreSQL tests. One copies a filled till
 * between a PostgreSQL and an SQLite database in both directions. The other answers the real login
 * dialog and checks which credentials the form keeps and what the memo shows.
 */
#include "admin.h"
#include "core/charset.h"

#include <QLineEdit>
#include <QTimer>

#include <vector>

// The club's server database backed up into an embedded file, and back.
template <typename E> class AcrossEngines : public PostgresAliases {
protected:
    // Registers the two aliases on the given engines, creates both tills, fills only RIVOD and
    // returns a shown form over them.
    std::unique_ptr<TTillbaseConvertForm> copied(Engine main, Engine backup) {
        addAlias("RIVOD", main);
        addAlias("RIVOD_BACKUP", backup);
        createTill("RIVOD");
        fillTill("RIVOD");
        createTill("RIVOD_BACKUP");
        auto form = std::make_unique<TTillbaseConvertForm>(config, login, nullptr,
                                                           (programFolder + "/tillbase").c_str());
        form->show();
        return form;
    }
    ui::MessageRecorder messages;
};
TYPED_TEST_SUITE(AcrossEngines, engines::PostgresOnly, engines::Names);

TYPED_TEST(AcrossEngines, BackupAndRestoreKeepEveryRow) {
    for (auto [main, backup] :
         {std::pair{Engine::postgres, Engine::sqlite}, std::pair{Engine::sqlite, Engine::postgres}}) {
        // Clears the alias settings of the previous pass so both aliases are registered again on
        // the swapped engines.
        this->configText.clear();
        auto form = this->copied(main, backup);
        const std::string original = this->dump("RIVOD");
        form->copyDatabase(form->mainConnector, form->backupConnector);
        EXPECT_EQ(this->dump("RIVOD_BACKUP"), original);
        AdminTool::Connection("RIVOD").run("DELETE FROM ARTIKEL");
        AdminTool::Connection("RIVOD").run("UPDATE VERKAUF SET GESAMTPREIS = 1");
        form->copyDatabase(form->backupConnector, form->mainConnector);
        EXPECT_EQ(this->dump("RIVOD"), original);
        // The form goes first, then each database of this pass is dropped. Clearing the list
        // restarts the numbering that postgresAlias gives new database names and leaves TearDown
        // nothing to drop twice.
        form.reset();
        for (const std::string& name : this->databases)
            pgtest::admin(this->cluster, "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
        this->databases.clear();
    }
}

// The alias names a user that does not exist; the login dialog gives the real one.
template <typename E> class LoginToPostgres : public PostgresAliases {
protected:
    // A user the cluster does not have, so working credentials can only come from the dialog.
    std::string userFor(const std::string&) override { return "nobody"; }
};
TYPED_TEST_SUITE(LoginToPostgres, engines::PostgresOnly, engines::Names);

TYPED_TEST(LoginToPostgres, TheDialogAsksForEachAliasAndKeepsThePasswordOutOfTheMemo) {
    this->addAlias("RIVOD", Engine::postgres);
    // Lets the real dialog run. The queued lambda answers it once its event loop turns, recording
    // the title and whether the password field began empty.
    this->login.answerAtOnce = false;
    std::vector<std::string> asked;
    std::vector<bool> startedEmpty;
    auto answer = [&] {
        QTimer::singleShot(0, [&] {
            asked.push_back(ui::fromQString(this->login.windowTitle()).c_str());
            startedEmpty.push_back(this->login.EditPassword->text().isEmpty());
            EXPECT_EQ(this->login.EditPassword->echoMode(), QLineEdit::Password);
            this->login.EditUserName->setText(QString::fromStdString(this->cluster["VESK_PG_USER"]));
            this->login.EditPassword->setText("geheim!");
            this->login.ButtonOK->click();
        });
    };
    answer();
    TTillbaseConvertForm form(this->config, this->login, nullptr,
                              (this->programFolder + "/tillbase").c_str());
    form.show();
    // Only RIVOD is registered, so the dialog is asked once, and the form keeps the user and
    // password typed into it.
    EXPECT_EQ(asked, std::vector<std::string>{"Login to RIVOD"});
    EXPECT_EQ(form.mainConnector.userName, STRING(this->cluster["VESK_PG_USER"].c_str()));
    EXPECT_EQ(form.mainConnector.password, "geheim!");
    // The schema is created with the credentials typed, without asking again.
    form.ButtonCreateClick();
    EXPECT_EQ(this->memo(form).find("failed"), std::string::npos) << this->memo(form);
    answer();
    TTillbaseConvertForm again(this->config, this->login, nullptr,
                               (this->programFolder + "/tillbase").c_str());
    again.show();
    EXPECT_EQ(asked.size(), 2u);
    // The second form asks again with an empty password field, so a typed password is not carried
    // into the next dialog.
    EXPECT_EQ(startedEmpty, (std::vector<bool>{true, true}));
    again.ButtonCheckClick();
    EXPECT_EQ(this->memo(again), "RIVOD:\nNo errors");
    this->addAlias("RIVOD_BACKUP", Engine::sqlite);
    this->createTill("RIVOD_BACKUP");
    again.copyDatabase(again.mainConnector, again.backupConnector);
    // The copy log shows the connection's user name but not the password.
    EXPECT_EQ(this->memo(again).find("geheim"), std::string::npos) << this->memo(again);
    EXPECT_NE(this->memo(again).find("USER NAME=" + this->cluster["VESK_PG_USER"]), std::string::npos)
        << this->memo(again);
}
