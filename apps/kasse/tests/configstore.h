#pragma once
// The settings store and the settings dialog's write-back on one engine:
// include a backend header of the database layer's tests (Backend, alias
// TESTDB, database "testdb") before this one.

#include "apps/common/Config.h"
#include "apps/kasse/Configfrm.h"
#include "apps/kasse/Password.h"
#include "apps/kasse/tests/tillschema.h"
#include "core/charset.h"
#include "platform/db/errors.h"
#include "platform/ui/qtext.h"
#include "platform/ui/tests/guitest.h"

#include <QCheckBox>
#include <QLineEdit>

#include <string>

using namespace vesk;

class ConfigStore : public Backend {
protected:
    void SetUp() override {
        Backend::SetUp();
        if (HasFatalFailure()) return;
        createTillTables("TESTDB", aliases.path("tmp"));
        store.setDatabase(database.get());
    }
    void TearDown() override {
        unsetenv("TEMP");
        Backend::TearDown();
    }

    // string_value and int_value of an entry as text, "-" for NULL; "none" without a row.
    std::string row(const char* name) {
        db::Query q;
        q.setDatabaseName("testdb");
        q.setSQL("select string_value, int_value from config where entry_name = :n");
        q.paramByName("n").setAsString(name);
        q.open();
        if (q.eof()) return "none";
        auto text = [](db::Field& f) {
            return f.isNull() ? std::string("-") : std::string(f.asString().c_str());
        };
        std::string result = text(q.field(0)) + "|" + text(q.field(1));
        q.next();
        return q.eof() ? result : "several";
    }

    TConfigDataModule store;
};

TEST_F(ConfigStore, ReadsGiveTheDefaultOnlyWithoutARow) {
    exec("testdb", "insert into config (entry_name, string_value, int_value) values ('nullText', NULL, 5)");
    exec("testdb",
         "insert into config (entry_name, string_value, int_value) values ('nullNumber', 'x', NULL)");
    EXPECT_EQ(store.getInt("dbVersion", -1), 6);
    EXPECT_STREQ(store.getString("reportPath", defaultReportPath).c_str(), "reports/");
    EXPECT_EQ(store.getInt("serverPort", 8080), 8080);
    EXPECT_STREQ(store.getString("nullText", "default").c_str(), "");
    EXPECT_EQ(store.getInt("nullText", 7), 5);
    EXPECT_EQ(store.getInt("nullNumber", 7), 0);
    EXPECT_STREQ(store.getString("nullNumber", "default").c_str(), "x");
}

TEST_F(ConfigStore, WritesUpdateTheRowOrInsertOne) {
    store.setString("Organisation", "Verein \"Nord\" e.V. ü"_ansi);
    EXPECT_EQ(row("Organisation"), "Verein \"Nord\" e.V. ü|-"_ansi);
    store.setInt("serverPort", 8081);
    EXPECT_EQ(row("serverPort"), "-|8081");
    store.setString("Organisation", "Süd"_ansi);
    store.setInt("serverPort", 9000);
    EXPECT_EQ(row("Organisation"), "Süd|-"_ansi);
    EXPECT_EQ(row("serverPort"), "-|9000");
    EXPECT_STREQ(store.getString("Organisation", "").c_str(), "Süd"_ansi);
    EXPECT_EQ(store.getInt("serverPort", 8080), 9000);
    // A name is data, never SQL.
    store.setString("x' or '1'='1", "quoted");
    EXPECT_EQ(row("x' or '1'='1"), "quoted|-");
    EXPECT_EQ(row("Organisation"), "Süd|-"_ansi);
}

TEST_F(ConfigStore, WithoutTheTableReadsGiveTheDefaultAndWritesFail) {
    exec("testdb", "drop table config");
    EXPECT_EQ(store.getInt("dbVersion", -1), -1);
    EXPECT_STREQ(store.getString("Organisation", "default").c_str(), "default");
    EXPECT_THROW(store.setString("Organisation", "x"), db::DatabaseError);
    EXPECT_THROW(store.setInt("serverPort", 1), db::DatabaseError);
    TConfigDataModule unbound;
    EXPECT_EQ(unbound.getInt("dbVersion", -1), -1);
}

class ConfigDialog : public ConfigStore {
protected:
    vesk::ui::Application& application = testApplication();
    TConfigForm form;
};

TEST_F(ConfigDialog, FillsFromTheStoreButNeverShowsThePassword) {
    store.setString("Organisation", "Nordstadt");
    store.setInt("enableServer", 1);
    store.setInt("serverPort", 8081);
    store.setString("password", hashPassword("geheim"));
    form.EditPassword1->setText("left over");
    form.fillFrom(store);
    EXPECT_EQ(form.EditOrganisation->text(), "Nordstadt");
    EXPECT_EQ(form.EditReports->text(), "reports/");
    EXPECT_TRUE(form.CheckBoxEnableServer->isChecked());
    EXPECT_EQ(form.EditServerPort->text(), "8081");
    EXPECT_TRUE(form.EditPassword1->text().isEmpty());
    EXPECT_TRUE(form.EditPassword2->text().isEmpty());
    EXPECT_EQ(form.EditPassword1->echoMode(), QLineEdit::Password);
}

TEST_F(ConfigDialog, WritesTheEntriesBack) {
    struct Case {
        const char* reports;
        const char* port;
        const char* storedReports;
        const char* storedPort;
    };
    const Case cases[] = {
        {"berichte", "8081x", "berichte/|-", "-|8081"},
        {"reports\\", " +8082", "reports\\|-", "-|8082"},
        {"/srv/berichte/", "8083", "/srv/berichte/|-", "-|8083"},
        {"", "8084", "-|-", "-|8084"},
    };
    for (const Case& c : cases) {
        form.fillFrom(store);
        form.EditOrganisation->setText(QString::fromUtf8("Verein Süd"));
        form.EditReports->setText(c.reports);
        form.EditServerPort->setText(c.port);
        form.CheckBoxEnableServer->setChecked(true);
        form.writeBack(store);
        EXPECT_EQ(row("reportPath"), c.storedReports) << c.reports;
        EXPECT_EQ(row("serverPort"), c.storedPort) << c.port;
        EXPECT_EQ(row("enableServer"), "-|1");
        EXPECT_EQ(row("Organisation"), "Verein Süd|-"_ansi);
    }
}

TEST_F(ConfigDialog, StoresThePasswordOnlyAsItsHash) {
    form.fillFrom(store);
    form.EditServerPort->setText("8080");
    form.EditPassword1->setText("Geheim-1");
    form.EditPassword2->setText("Geheim-1");
    form.writeBack(store);
    const STRING first = store.getString("password", "");
    EXPECT_TRUE(isPasswordHash(first));
    EXPECT_EQ(row("password").find("Geheim-1"), std::string::npos);
    EXPECT_EQ(scalar("testdb", "select count(*) from config where string_value like '%Geheim%'"), "0");
    EXPECT_TRUE(passwordMatches("Geheim-1", first));

    // Empty fields keep the stored password.
    form.fillFrom(store);
    form.writeBack(store);
    EXPECT_STREQ(store.getString("password", "").c_str(), first.c_str());

    // A clear password of an older database is replaced by its hash at the next change.
    store.setString("password", "alt");
    form.fillFrom(store);
    form.writeBack(store);
    const STRING replaced = store.getString("password", "");
    EXPECT_TRUE(isPasswordHash(replaced));
    EXPECT_TRUE(passwordMatches("alt", replaced));
}
