/*
 * Typed fixture and tests for the settings store on each engine. SetUp creates the till tables and
 * binds a TConfigDataModule to the engine's database. row() reads the config table directly, so
 * each test can set values through the store and compare them with the stored columns, or the
 * other way round. ConfigDialog adds a settings form and checks that fillFrom and writeBack move
 * entries between the form and the same store, with the password kept only as a hash.
 */
#pragma once
// The settings store and the settings dialog's write-back on each engine
// (alias TESTDB, database "testdb").

#include "apps/common/Config.h"
#include "apps/kasse/Configfrm.h"
#include "apps/kasse/Password.h"
#include "apps/kasse/tests/tillschema.h"
#include "core/charset.h"
#include "platform/db/errors.h"
#include "platform/ui/qtext.h"
#include "platform/ui/tests/guitest.h"
#include "testsupport/db/engines.h"

#include <QCheckBox>
#include <QLineEdit>

#include <string>

using namespace vesk;

template <typename Engine> class ConfigStore : public EngineTest<Engine> {
protected:
    void SetUp() override {
        EngineTest<Engine>::SetUp();
        if (this->HasFatalFailure()) return;
        // The tables come with entries of their own: dbVersion reads 6 and reportPath "reports/"
        // below, while serverPort has no row.
        createTillTables("TESTDB", this->aliases.path("tmp"));
        store.setDatabase(this->database.get());
    }
    void TearDown() override {
        unsetenv("TEMP");
        EngineTest<Engine>::TearDown();
    }

    // string_value and int_value of an entry as text, "-" for NULL; "none" without a row.
    std::string row(const char* name) {
        db::Query q;
        q.setDatabaseName("testdb");
        q.setSQL("select string_value, int_value from config where entry_name = :n");
        q.paramByName("n").setAsString(name);
        q.open();
        if (q.eof()) return "none";
        // NULL shows as "-", so it stays distinct from a stored empty string.
        auto text = [](db::Field& f) {
            return f.isNull() ? std::string("-") : std::string(f.asString().c_str());
        };
        std::string result = text(q.field(0)) + "|" + text(q.field(1));
        q.next();
        return q.eof() ? result : "several";
    }

    TConfigDataModule store;
};
TYPED_TEST_SUITE(ConfigStore, engines::All, engines::Names);

// A row makes its column count even when that column is NULL. nullText gives "" rather than
// "default", and nullNumber gives 0 rather than 7. The default applies only when no row has the
// name.
TYPED_TEST(ConfigStore, ReadsGiveTheDefaultOnlyWithoutARow) {
    exec("testdb", "insert into config (entry_name, string_value, int_value) values ('nullText', NULL, 5)");
    exec("testdb",
         "insert into config (entry_name, string_value, int_value) values ('nullNumber', 'x', NULL)");
    EXPECT_EQ(this->store.getInt("dbVersion", -1), 6);
    EXPECT_STREQ(this->store.getString("reportPath", defaultReportPath).c_str(), "reports/");
    EXPECT_EQ(this->store.getInt("serverPort", 8080), 8080);
    EXPECT_STREQ(this->store.getString("nullText", "default").c_str(), "");
    EXPECT_EQ(this->store.getInt("nullText", 7), 5);
    EXPECT_EQ(this->store.getInt("nullNumber", 7), 0);
    EXPECT_STREQ(this->store.getString("nullNumber", "default").c_str(), "x");
}

TYPED_TEST(ConfigStore, WritesUpdateTheRowOrInsertOne) {
    this->store.setString("Organisation", "Verein \"Nord\" e.V. ü"_ansi);
    EXPECT_EQ(this->row("Organisation"), "Verein \"Nord\" e.V. ü|-"_ansi);
    this->store.setInt("serverPort", 8081);
    EXPECT_EQ(this->row("serverPort"), "-|8081");
    this->store.setString("Organisation", "Süd"_ansi);
    this->store.setInt("serverPort", 9000);
    EXPECT_EQ(this->row("Organisation"), "Süd|-"_ansi);
    EXPECT_EQ(this->row("serverPort"), "-|9000");
    EXPECT_STREQ(this->store.getString("Organisation", "").c_str(), "Süd"_ansi);
    EXPECT_EQ(this->store.getInt("serverPort", 8080), 9000);
    // A name is data, never SQL.
    this->store.setString("x' or '1'='1", "quoted");
    EXPECT_EQ(this->row("x' or '1'='1"), "quoted|-");
    EXPECT_EQ(this->row("Organisation"), "Süd|-"_ansi);
}

// Once the table is gone, reads fall back to the default while both setters throw DatabaseError. A
// store with no database bound falls back the same way.
TYPED_TEST(ConfigStore, WithoutTheTableReadsGiveTheDefaultAndWritesFail) {
    exec("testdb", "drop table config");
    EXPECT_EQ(this->store.getInt("dbVersion", -1), -1);
    EXPECT_STREQ(this->store.getString("Organisation", "default").c_str(), "default");
    EXPECT_THROW(this->store.setString("Organisation", "x"), db::DatabaseError);
    EXPECT_THROW(this->store.setInt("serverPort", 1), db::DatabaseError);
    TConfigDataModule unbound;
    EXPECT_EQ(unbound.getInt("dbVersion", -1), -1);
}

template <typename Engine> class ConfigDialog : public ConfigStore<Engine> {
protected:
    // Declared before form, so the application exists before the form is built.
    vesk::ui::Application& application = testApplication();
    TConfigForm form;
};
TYPED_TEST_SUITE(ConfigDialog, engines::All, engines::Names);

TYPED_TEST(ConfigDialog, FillsFromTheStoreButNeverShowsThePassword) {
    this->store.setString("Organisation", "Nordstadt");
    this->store.setInt("enableServer", 1);
    this->store.setInt("serverPort", 8081);
    this->store.setString("password", hashPassword("geheim"));
    // The leftover text must be cleared by fillFrom: both password fields come back empty and
    // masked even though a hash is stored.
    this->form.EditPassword1->setText("left over");
    this->form.fillFrom(this->store);
    EXPECT_EQ(this->form.EditOrganisation->text(), "Nordstadt");
    EXPECT_EQ(this->form.EditReports->text(), "reports/");
    EXPECT_TRUE(this->form.CheckBoxEnableServer->isChecked());
    EXPECT_EQ(this->form.EditServerPort->text(), "8081");
    EXPECT_TRUE(this->form.EditPassword1->text().isEmpty());
    EXPECT_TRUE(this->form.EditPassword2->text().isEmpty());
    EXPECT_EQ(this->form.EditPassword1->echoMode(), QLineEdit::Password);
}

TYPED_TEST(ConfigDialog, WritesTheEntriesBack) {
    struct Case {
        const char* reports;
        const char* port;
        const char* storedReports;
        const char* storedPort;
    };
    // A report path gets a trailing "/" unless it already ends in "/" or "\". An empty path is
    // stored as NULL. The port keeps its leading number, so "8081x" stores 8081 and " +8082"
    // stores 8082. Each case starts again from fillFrom.
    const Case cases[] = {
        {"berichte", "8081x", "berichte/|-", "-|8081"},
        {"reports\\", " +8082", "reports\\|-", "-|8082"},
        {"/srv/berichte/", "8083", "/srv/berichte/|-", "-|8083"},
        {"", "8084", "-|-", "-|8084"},
    };
    for (const Case& c : cases) {
        this->form.fillFrom(this->store);
        this->form.EditOrganisation->setText(QString::fromUtf8("Verein Süd"));
        this->form.EditReports->setText(c.reports);
        this->form.EditServerPort->setText(c.port);
        this->form.CheckBoxEnableServer->setChecked(true);
        this->form.writeBack(this->store);
        EXPECT_EQ(this->row("reportPath"), c.storedReports) << c.reports;
        EXPECT_EQ(this->row("serverPort"), c.storedPort) << c.port;
        EXPECT_EQ(this->row("enableServer"), "-|1");
        EXPECT_EQ(this->row("Organisation"), "Verein Süd|-"_ansi);
    }
}

TYPED_TEST(ConfigDialog, StoresThePasswordOnlyAsItsHash) {
    this->form.fillFrom(this->store);
    this->form.EditServerPort->setText("8080");
    this->form.EditPassword1->setText("Geheim-1");
    this->form.EditPassword2->setText("Geheim-1");
    this->form.writeBack(this->store);
    const STRING first = this->store.getString("password", "");
    EXPECT_TRUE(isPasswordHash(first));
    EXPECT_EQ(this->row("password").find("Geheim-1"), std::string::npos);
    // The LIKE count checks every config row, not just "password", for the clear text.
    EXPECT_EQ(scalar("testdb", "select count(*) from config where string_value like '%Geheim%'"), "0");
    EXPECT_TRUE(passwordMatches("Geheim-1", first));

    // Empty fields keep the stored password.
    this->form.fillFrom(this->store);
    this->form.writeBack(this->store);
    EXPECT_STREQ(this->store.getString("password", "").c_str(), first.c_str());

    // A clear password of an older database is replaced by its hash at the next change.
    this->store.setString("password", "alt");
    this->form.fillFrom(this->store);
    this->form.writeBack(this->store);
    const STRING replaced = this->store.getString("password", "");
    EXPECT_TRUE(isPasswordHash(replaced));
    EXPECT_TRUE(passwordMatches("alt", replaced));
}
