// The built distribution upgrading a till database on a PostgreSQL server:
// version-5 data in the club's server database, the installer run in a child
// process (killed at one of its steps, then run again), the tool's Upgrade,
// and the installed till on the upgraded data. The suites are over the server
// alone for their names, by which the build runs them on the test cluster.

#include "testsupport/db/engines.h"

#include "apps/setup/tests/setuproot.h"

#include "apps/common/Config.h"
#include "apps/common/tests/tillschema.h"
#include "apps/kasse/Kassemainfrm.h"
#include "apps/kasse/Tillstart.h"
#include "apps/tillbase/Tillbasefrm.h"
#include "apps/tillbase/tests/testlogin.h"
#include "core/datetime.h"
#include "platform/db/aliases.h"
#include "platform/db/field.h"
#include "platform/db/query.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

#include <sys/wait.h>
#include <unistd.h>

using namespace vesk;

namespace {

// Where a run is killed: when its status first begins with the text, or when it starts the tool;
// whether the next run finds the upgrade begun, and whether it sets a database aside.
struct KillPoint {
    const char* status;
    bool resumed;
    bool setAside;
};

const char* const theTool = "(the tool)";

// How a child run of the installer ended.
enum Outcome { killed = 9, toolRun = 10, finished = 11, failed = 12 };

// The till's tables with the column that orders their rows.
const std::pair<const char*, const char*> tillTables[] = {
    {"ARTIKEL", "ID"},        {"ARTIKEL_CODE", "ID"}, {"BUCHUNG", "ID"},
    {"config", "entry_name"}, {"LIEFERUNG", "ID"},    {"LIEFERUNG_ARTIKEL", "ID"},
    {"MITARBEITER", "ID"},    {"VERKAUF", "ID"},      {"VERKAUF_ARTIKEL", "ID"},
};

template <typename Engine> class ServerInstall : public SetupRoot {
protected:
    void SetUp() override {
        SetupRoot::SetUp();
        cluster = pgtest::settings();
        ASSERT_EQ(cluster.size(), 4u) << "no PostgreSQL cluster: set VESK_PG_* or VESK_PG_ENV";
        name = "vesk_up" + std::to_string(getpid());
        std::filesystem::copy(VESK_BUILD "/distribution", path("dist"),
                              std::filesystem::copy_options::recursive);
        destination = path("opt/Nordstadt-Verein/Schankwerk");
        std::filesystem::create_directories(path("temp"));
        setenv("TEMP", path("temp").c_str(), 1);
        login = std::make_unique<TestLogin>();
    }
    void TearDown() override {
        Clock::reset();
        if (cluster.size() == 4)
            for (const std::string& database : serverDatabases())
                pgtest::admin(cluster, "DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
        unsetenv("TEMP");
        SetupRoot::TearDown();
    }

    // This test's databases on the cluster.
    std::vector<std::string> serverDatabases() const {
        const std::string conninfo =
            "host=" + cluster.at("VESK_PG_HOST") + " port=" + cluster.at("VESK_PG_PORT") +
            " user=" + cluster.at("VESK_PG_USER") + " dbname=" + cluster.at("VESK_PG_DB");
        PGconn* conn = PQconnectdb(conninfo.c_str());
        std::vector<std::string> names;
        PGresult* res =
            PQexec(conn, ("SELECT datname FROM pg_database WHERE datname LIKE '" + name + "%'").c_str());
        for (int row = 0; row < PQntuples(res); ++row)
            names.emplace_back(PQgetvalue(res, row, 0));
        PQclear(res);
        PQfinish(conn);
        return names;
    }

    // The installer on the distribution, in a child process, at a moment of its own.
    Outcome install(const char* killAt = nullptr) {
        Clock::set(std::chrono::system_clock::from_time_t(1750000000 + 100 * ++runs));
        const std::vector<STRING> upgrade = {(destination + "/tillbase").c_str(), "UPGRADE"};
        const pid_t child = fork();
        if (child == 0) {
            auto installation = std::make_unique<Installation>(path("dist").c_str());
            installation->readSetup();
            installation->paths = installation->propose();
            installation->progress.status = [&](const STRING& text) {
                if (killAt && text.beginsWith(killAt)) _exit(killed);
            };
            bool asked = false;
            installation->runAndWait = [&](const std::vector<STRING>& words) {
                if (killAt == theTool) _exit(killed);
                asked = asked || words == upgrade;
                return 0;
            };
            installation->start = [](const std::vector<STRING>&) {};
            ui::MessageRecorder messages;
            // A server alias: first the notice that the data stay on the server.
            if (onServer) messages.answer(ui::MessageResult::Ok);
            messages.answer(ui::MessageResult::Yes);
            bool ran = false;
            try {
                ran = installation->run();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "the installer stopped: %s\n", e.what());
            }
            _exit(!ran ? failed : asked ? toolRun : finished);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? static_cast<Outcome>(WEXITSTATUS(status)) : failed;
    }

    // Points the installed alias at a new database on the cluster holding the till's tables and rows.
    void moveTheClubToTheServer() {
        pgtest::admin(cluster, "CREATE DATABASE " + name +
                                   " TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' "
                                   "LC_CTYPE 'C'");
        db::aliases::remove("RIVOD");
        db::ParamList params;
        params.setValue("HOST", cluster.at("VESK_PG_HOST").c_str());
        params.setValue("PORT", cluster.at("VESK_PG_PORT").c_str());
        params.setValue("DATABASE NAME", name.c_str());
        params.setValue("USER NAME", cluster.at("VESK_PG_USER").c_str());
        db::aliases::add("RIVOD", "POSTGRESQL", params);
        onServer = true;
        createTillTables("RIVOD", path("tmp"));
        run("RIVOD",
            {"INSERT INTO ARTIKEL (ID, BEZEICHNUNG, GRUPPEN, BESTAND, EINHEIT, EINKAUFSPREIS, VERKAUFSPREIS, "
             "PARTYPREIS) VALUES (1, 'Pils 0,3 l', 'Bier', 48, 24, 0.55, 1.5, 2), (2, 'Wei\xC3\x9F"
             "bier', NULL, NULL, 20, 0.85, 2.2, NULL)",
             "INSERT INTO ARTIKEL_CODE (ID, CODE, ARTIKEL) VALUES (1, '4000000000013', 1), (2, 'WEISS', 2)",
             "INSERT INTO MITARBEITER (ID, CODE, NAME, KONTOSTAND, MAX_KREDIT) VALUES "
             "(1, '20000011', 'Anna', -12.34, 50), (2, NULL, 'Kasse', 0, NULL), (3, '1', 'Inventur', 0, 0)",
             "INSERT INTO VERKAUF (ID, DATUM, GESAMTPREIS, MITARBEITER, PARTYMODE, FERTIG) VALUES "
             "(1, '2024-05-01 18:30:45', 4.5, 2, 0, 1), (2, '2024-05-02 23:59:59', 2.2, 1, 1, 1)",
             "INSERT INTO VERKAUF_ARTIKEL (ID, VERKAUF, ARTIKEL, MENGE) VALUES (1, 1, 1, 3), (2, 2, 2, 1)",
             "INSERT INTO LIEFERUNG (ID, DATUM, INVENTUR) VALUES (1, '2024-04-30 08:00:00', 0)",
             "INSERT INTO LIEFERUNG_ARTIKEL (ID, LIEFERUNG, ARTIKEL, MENGE) VALUES (1, 1, 1, 24)",
             "INSERT INTO BUCHUNG (ID, DATUM, SOLL_KONTO, HABEN_KONTO, BETRAG) VALUES "
             "(1, '2024-05-03 12:00:00', 1, 2, 20.05)",
             "INSERT INTO config (entry_name, string_value) VALUES ('Organisation', 'Nordstadt-Verein')",
             "UPDATE config SET int_value = 5 WHERE entry_name = 'dbVersion'"});
    }

    static void run(const char* alias, const std::vector<std::string>& statements) {
        db::Database database;
        database.setDatabaseName("theTest");
        database.setAliasName(alias);
        database.open();
        for (const std::string& sql : statements) {
            db::Query query(database.session());
            query.setDatabaseName("theTest");
            query.setSQL(sql.c_str());
            query.execSQL();
        }
    }

    // Every row of every till table, one line each, without the rows that tell the version.
    static std::string clubRows(const char* alias) {
        db::Database database;
        database.setDatabaseName("theTest");
        database.setAliasName(alias);
        database.open();
        std::string text;
        for (const auto& [table, order] : tillTables) {
            db::Query query(database.session());
            query.setDatabaseName("theTest");
            query.setSQL(STRING("SELECT * FROM ") + table + " ORDER BY " + order);
            query.open();
            for (; !query.eof(); query.next()) {
                std::string line = table;
                for (int i = 0; i < query.fieldCount(); ++i)
                    line += "|" +
                            std::string(query.field(i).isNull() ? "NULL" : query.field(i).asString().c_str());
                if (line.starts_with("config|dbVersion|") || line.starts_with("config|upgradedFrom|"))
                    continue;
                text += line + "\n";
            }
        }
        return text;
    }

    int version(const char* alias) { return config.readDbVersion(alias); }

    std::map<std::string, std::string> cluster;
    std::string name, destination;
    TConfigDataModule config;
    std::unique_ptr<TestLogin> login;
    int runs = 0;
    bool onServer = false;
};

// The points where the first run is killed, each a case on the server of its own.
const KillPoint killPoints[] = {{nullptr, false, false},
                                {"Renaming the database", false, false},
                                {"Creating the database", true, false},
                                {"Creating the tables of", true, true},
                                {"Creating Short Cuts", true, false},
                                {theTool, true, false}};
template <int index> struct KilledAt : engines::Postgres {
    static constexpr const KillPoint& point = killPoints[index];
};

template <typename Engine> class ServerUpgrade : public ServerInstall<Engine> {};

} // namespace

TYPED_TEST_SUITE(ServerInstall, engines::PostgresOnly, engines::Names);
TYPED_TEST_SUITE_P(ServerUpgrade);

TYPED_TEST_P(ServerUpgrade, VersionFiveDataOnTheServerReachTheTillThroughTheInstallerAndTheTool) {
    ASSERT_EQ(this->install(), finished);
    this->moveTheClubToTheServer();
    const std::string clubData = this->clubRows("RIVOD");
    ASSERT_EQ(std::count(clubData.begin(), clubData.end(), '\n'), 15);

    if (const char* killAt = TypeParam::point.status) {
        ASSERT_EQ(this->install(killAt), killed) << killAt;
    }
    ASSERT_EQ(this->install(), toolRun);
    // The old data under the old alias, renamed on the server and untouched; a new database in their place.
    const STRING old = db::aliases::params("RIVOD_OLD").value("DATABASE NAME");
    EXPECT_TRUE(old.beginsWith((this->name + "_old_").c_str())) << old.c_str();
    EXPECT_EQ(db::aliases::params("RIVOD_OLD").value("HOST"), db::aliases::params("RIVOD").value("HOST"));
    EXPECT_EQ(db::aliases::params("RIVOD").value("DATABASE NAME"), this->name.c_str());
    EXPECT_EQ(this->clubRows("RIVOD_OLD"), clubData);
    EXPECT_EQ(this->version("RIVOD_OLD"), 5);
    EXPECT_EQ(this->version("RIVOD"), 6);
    EXPECT_EQ(this->clubRows("RIVOD"), "");
    const std::vector<std::string> log = logMessages(this->destination + "/setup.log");
    const std::string found = ": Unfinished upgrade found, the old data are in " +
                              std::string(db::aliases::describe("RIVOD_OLD").physicalPath.c_str());
    EXPECT_EQ(std::find(log.begin(), log.end(), found) != log.end(), TypeParam::point.resumed);
    // Nothing on the server is dropped before the upgrade is done: an empty database a killed run made is
    // kept aside.
    std::vector<std::string> kept = {this->name, old.c_str()};
    if (TypeParam::point.setAside) kept.push_back(this->name + "_unused_");
    std::vector<std::string> onServer = this->serverDatabases();
    for (std::string& database : onServer)
        if (database.starts_with(this->name + "_unused_")) database = this->name + "_unused_";
    std::sort(kept.begin(), kept.end());
    std::sort(onServer.begin(), onServer.end());
    EXPECT_EQ(onServer, kept);
    {
        vcl::DatabaseSchema expected, actual;
        expected.readSchemaFile((this->destination + "/RIVOD.XML").c_str());
        EXPECT_EQ(vcl::checkDatabase(actual, expected, vcl::DBconnector{"RIVOD", "", ""}), "No errors");
    }

    // The tool's Upgrade, as the installer starts it.
    {
        TTillbaseConvertForm tool(this->config, *this->login, nullptr,
                                  (this->destination + "/tillbase").c_str(), "UPGRADE");
        tool.show();
        ASSERT_TRUE(tool.UpgradeButton->isEnabled());
        ui::MessageRecorder messages;
        messages.answer(ui::MessageResult::Yes);
        tool.UpgradeButtonClick();
    }
    EXPECT_EQ(this->clubRows("RIVOD"), clubData);
    EXPECT_EQ(this->version("RIVOD"), 6);

    // The installed till starts on the upgraded data.
    bool ready = false;
    QTimer::singleShot(0, [&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (const auto* main = dynamic_cast<const TKasseForm*>(window)) ready = main->databaseReady();
        QApplication::quit();
    });
    EXPECT_EQ(runTill(testApplication(), (this->destination + "/kasse").c_str()), 0);
    EXPECT_TRUE(ready);
    EXPECT_EQ(this->clubRows("RIVOD"), clubData);

    // Done: the next run keeps the data, offers no upgrade and drops what a killed run set aside.
    ASSERT_EQ(this->install(), finished);
    EXPECT_EQ(db::aliases::params("RIVOD_OLD").value("DATABASE NAME"), old);
    EXPECT_EQ(this->clubRows("RIVOD"), clubData);
    std::vector<std::string> left = this->serverDatabases(), wanted = {this->name, old.c_str()};
    std::sort(left.begin(), left.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(left, wanted);
}

REGISTER_TYPED_TEST_SUITE_P(ServerUpgrade,
                            VersionFiveDataOnTheServerReachTheTillThroughTheInstallerAndTheTool);
INSTANTIATE_TYPED_TEST_SUITE_P(NotKilled, ServerUpgrade, ::testing::Types<KilledAt<0>>, engines::Names);
INSTANTIATE_TYPED_TEST_SUITE_P(KilledRenaming, ServerUpgrade, ::testing::Types<KilledAt<1>>, engines::Names);
INSTANTIATE_TYPED_TEST_SUITE_P(KilledCreatingTheDatabase, ServerUpgrade, ::testing::Types<KilledAt<2>>,
                               engines::Names);
INSTANTIATE_TYPED_TEST_SUITE_P(KilledCreatingTheTables, ServerUpgrade, ::testing::Types<KilledAt<3>>,
                               engines::Names);
INSTANTIATE_TYPED_TEST_SUITE_P(KilledCreatingShortCuts, ServerUpgrade, ::testing::Types<KilledAt<4>>,
                               engines::Names);
INSTANTIATE_TYPED_TEST_SUITE_P(KilledStartingTheTool, ServerUpgrade, ::testing::Types<KilledAt<5>>,
                               engines::Names);

TYPED_TEST(ServerInstall, AnOldDatabaseInUseIsNotRenamedAndTheRunChangesNothing) {
    ASSERT_EQ(this->install(), finished);
    this->moveTheClubToTheServer();
    const std::string clubData = this->clubRows("RIVOD");
    {
        // A program of the club still on the database, the viewer say.
        db::Database viewer;
        viewer.setDatabaseName("theViewer");
        viewer.setAliasName("RIVOD");
        viewer.open();
        EXPECT_EQ(this->install(), failed);
    }
    EXPECT_FALSE(db::aliases::exists("RIVOD_OLD"));
    EXPECT_EQ(this->serverDatabases(), std::vector<std::string>{this->name});
    EXPECT_EQ(this->clubRows("RIVOD"), clubData);
    EXPECT_EQ(this->version("RIVOD"), 5);
    // Once it is closed, the next run makes the upgrade.
    EXPECT_EQ(this->install(), toolRun);
    EXPECT_EQ(this->clubRows("RIVOD_OLD"), clubData);
}
