/*
 * Checks that an upgrade of the installation, killed at one of several points, is finished by the
 * next setup run, and that the tillbase tool's upgrade then carries the club's config rows over.
 * Each parameter names a status text and its occurrence at which a forked child running the
 * installation exits with code 9; the "(the tool)" case is cut when the installation would start a
 * program. For versions 7 and 8 in turn, the test distributes the version, kills a run, for
 * version 8 starts the till, runs setup again, runs the tool's UPGRADE and checks the rows, then
 * requires a last run to find nothing left to do. tick gives each run its own clock time.
 */
#include "apps/setup/Installation.h"

#include "apps/setup/tests/setuproot.h"

#include "apps/common/Config.h"
#include "apps/kasse/Tillstart.h"
#include "apps/tillbase/Tillbasefrm.h"
#include "apps/tillbase/tests/testlogin.h"
#include "core/charset.h"
#include "core/datetime.h"
#include "core/files.h"
#include "platform/db/aliases.h"
#include "platform/db/query.h"
#include "platform/db/session.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vesk;
using ui::MessageResult;

namespace {

// Where a run is killed: when its status shows the text for the given time, else when it starts the tool.
struct KillPoint {
    // Prefix that a progress text must begin with to count.
    const char* status;
    // Which matching text, counted from 1, ends the run.
    int occurrence;
};

class InterruptedUpgrade : public SetupRoot, public ::testing::WithParamInterface<KillPoint> {
protected:
    void SetUp() override {
        SetupRoot::SetUp();
        // The first installation comes from distribution 6; distribute later builds 7 and 8.
        makeDistribution(6);
        destination = path("opt/Nordstadt-Verein/Schankwerk");
        data = path("var/Nordstadt-Verein/Schankwerk");
        login = std::make_unique<TestLogin>();
    }
    void TearDown() override {
        Clock::reset();
        SetupRoot::TearDown();
    }
    // Each run at a time of its own, so that no two stamps meet.
    void tick() { Clock::set(std::chrono::system_clock::from_time_t(1750000000 + 100 * ++runs)); }
    bool installAgain() {
        tick();
        ui::MessageRecorder messages;
        // Queued answers, given in this order to the messages the run shows.
        messages.answer(MessageResult::Yes);
        messages.answer(MessageResult::Ok);
        messages.answer(MessageResult::No);
        // Cleared so that afterwards ran holds only the programs this run started.
        ran.clear();
        return prepared()->run();
    }
    // The config rows of the database behind the alias, one "name=text|int" each.
    std::set<std::string> clubRows(const char* alias) {
        db::Database database;
        database.setDatabaseName(alias);
        database.setAliasName(alias);
        database.open();
        db::Query query(database.session());
        query.setDatabaseName(alias);
        query.setSQL("select entry_name, string_value from config where entry_name like 'club%'");
        query.open();
        std::set<std::string> rows;
        // A set, so row order does not matter and identical rows count once.
        for (; !query.eof(); query.next())
            rows.insert(std::string(query.field(0).asString().c_str()) + "=" +
                        query.field(1).asString().c_str());
        return rows;
    }

    // The distribution of a new database version, its database file of that version.
    void distribute(int version) {
        makeDistribution(version);
        sqlite3* database = nullptr;
        // The distribution's database file is opened directly with SQLite and its dbVersion row
        // set to the new version.
        ASSERT_EQ(sqlite3_open(path("dist/DATA/database.sqlite").c_str(), &database), SQLITE_OK);
        const std::string sql =
            "update config set int_value = " + std::to_string(version) + " where entry_name = 'dbVersion'";
        EXPECT_EQ(sqlite3_exec(database, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(database);
    }

    TConfigDataModule config;
    std::unique_ptr<TestLogin> login;
    int runs = 0;
    std::string destination, data;
};

} // namespace

TEST_P(InterruptedUpgrade, TheNextRunFinishesItAndTheToolBringsEveryRow) {
    const KillPoint& kill = GetParam();
    ASSERT_TRUE(installAgain());
    {
        db::Database database;
        database.setDatabaseName("RIVOD");
        database.setAliasName("RIVOD");
        database.open();
        TConfigDataModule store;
        store.setDatabase(&database);
        // The rows are stored inside a block so the database closes before clubRows reads them
        // again.
        for (const char* name : {"clubName", "clubTreasurer", "clubSeason"})
            store.setString(name, STRING("of the club: ") + name);
    }
    const std::set<std::string> clubData = clubRows("RIVOD");
    ASSERT_EQ(clubData.size(), 3u);

    for (int version : {7, 8}) {
        // Only the version 8 pass starts the till between the killed run and the repair.
        const bool tillInBetween = version == 8;
        SCOPED_TRACE(tillInBetween ? "with the till started in between" : "run again at once");
        distribute(version);
        // The run, killed where the case says, in a child of its own.
        tick();
        // The child runs the installation and _exits with 9 at the kill point, skipping
        // destructors and exit handlers; a run that completes exits 0.
        pid_t child = fork();
        if (child == 0) {
            auto installation = prepared();
            int seen = 0;
            installation->progress.status = [&](const STRING& text) {
                if (text.beginsWith(kill.status) && ++seen == kill.occurrence) _exit(9);
            };
            // Starting any program also ends the child with 9, which is the kill point when the
            // status text never matches.
            installation->runAndWait = [](const std::vector<STRING>&) -> int { _exit(9); };
            ui::MessageRecorder messages;
            messages.answer(MessageResult::Yes);
            installation->run();
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // The kill point must actually have been reached; a run that finished gives 0 and fails
        // here.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << kill.status << " " << kill.occurrence;
        if (tillInBetween) {
            // The till either works on the club's data, not moved yet, or says what to do.
            ui::MessageRecorder messages;
            QTimer quit;
            quit.setSingleShot(true);
            QObject::connect(&quit, &QTimer::timeout, [] { QApplication::quit(); });
            // A zero-delay timer quits the event loop as soon as the till enters it, so runTill
            // returns.
            quit.start(0);
            const int status = runTill(testApplication(), (destination + "/kasse").c_str());
            // Status 0 means the till worked on the unmoved data, which must still hold the club
            // rows; otherwise its last message must be the notice to run setup again.
            if (status == 0) {
                EXPECT_EQ(clubRows("RIVOD"), clubData);
            } else {
                ASSERT_FALSE(messages.messages().empty());
                EXPECT_EQ(
                    std::string(messages.messages().back().text.c_str()),
                    "Ein Update der Datenbank ist nicht abgeschlossen: bitte setup noch einmal ausführen, "
                    "damit es das Update beendet."_ansi);
            }
        }

        ASSERT_TRUE(installAgain());
        ASSERT_EQ(ran.size(), 1u);
        // The repair must start exactly one program: the tool, with UPGRADE.
        EXPECT_EQ(ran[0], (std::vector<STRING>{(destination + "/tillbase").c_str(), "UPGRADE"}));
        // The data from before the upgrade sits under RIVOD_OLD with the club rows unchanged.
        EXPECT_EQ(clubRows("RIVOD_OLD"), clubData);

        // The tool's upgrade, as the installer starts it.
        std::filesystem::copy_file(VESK_PROJECT_SOURCE "/data/RIVOD.XML", destination + "/RIVOD.XML",
                                   std::filesystem::copy_options::overwrite_existing);
        {
            TTillbaseConvertForm tool(config, *login, nullptr, (destination + "/tillbase").c_str(),
                                      "UPGRADE");
            tool.show();
            ASSERT_TRUE(tool.UpgradeButton->isEnabled());
            ui::MessageRecorder messages;
            messages.answer(MessageResult::Yes);
            tool.UpgradeButtonClick();
        }
        // After the tool's upgrade the live database holds the same club rows as before.
        EXPECT_EQ(clubRows("RIVOD"), clubData);
        // Done: the next run finds nothing unfinished and offers no upgrade, and leaves
        // no empty folder of a killed move and no copy of the data set aside.
        ASSERT_TRUE(installAgain());
        // A finished upgrade leaves the run nothing to start.
        EXPECT_TRUE(ran.empty());
        for (const auto& e : std::filesystem::directory_iterator(data)) {
            const std::string name = e.path().filename().string();
            if (name.starts_with("old_")) {
                // Any old_ entry in the data folder must hold something.
                EXPECT_FALSE(std::filesystem::is_empty(e.path())) << name;
            }
            // No entry may have ".unused_" in its name.
            EXPECT_EQ(name.find(".unused_"), std::string::npos) << name;
        }
    }
}

// Six kill points, named by their index, 0 to 5.
INSTANTIATE_TEST_SUITE_P(Installation, InterruptedUpgrade,
                         ::testing::Values(KillPoint{"Moving ", 1}, KillPoint{"Moving ", 2},
                                           KillPoint{"Checking DATA", 1}, KillPoint{"Checking DATA", 2},
                                           KillPoint{"Creating Short Cuts", 1}, KillPoint{"(the tool)", 1}),
                         [](const ::testing::TestParamInfo<KillPoint>& info) {
                             return std::to_string(info.index);
                         });
