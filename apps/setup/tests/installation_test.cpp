#include "apps/setup/Installation.h"

#include "setuproot.h"

#include "apps/kasse/Config.h"
#include "core/datetime.h"
#include "lib/core/tests/localclock.h"
#include "platform/db/aliases.h"
#include "platform/db/tilllock.h"

#include <algorithm>

using namespace vesk;
using ui::MessageResult;

namespace {

class InstallationRun : public SetupRoot {
protected:
    void SetUp() override {
        SetupRoot::SetUp();
        makeDistribution(6);
        destination = path("opt/Nordstadt-Verein/Schankwerk");
        data = path("var/Nordstadt-Verein/Schankwerk");
        menu = path("menu/Schankwerk");
    }
    // One run answering Yes to the question and then the final answer.
    void install(MessageResult finalAnswer = MessageResult::No) {
        messages.reset();
        messages = std::make_unique<ui::MessageRecorder>();
        messages->answer(MessageResult::Yes);
        messages->answer(finalAnswer);
        ASSERT_TRUE(prepared()->run());
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> result;
        for (const auto& m : messages->messages())
            result.push_back(std::string(m.caption.c_str()) + "|" + m.text.c_str());
        return result;
    }
    std::string alias(const char* name) const {
        return db::aliases::exists(name) ? db::aliases::params(name).value("PATH").c_str() : "(none)";
    }

    std::unique_ptr<ui::MessageRecorder> messages;
    std::string destination, data, menu;
};

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace

TEST_F(InstallationRun, AFirstInstallationSetsUpEngineAliasesDataAndMenu) {
    install();
    EXPECT_EQ(texts(), (std::vector<std::string>{
                           "Install|This will install Schankwerk 1.0.0 on Your hard disk. Do You want to continue?",
                           "Install|Schankwerk 1.0.0 is now installed on Your hard disk.Do You want to start it now?"}));
    EXPECT_EQ(messages->messages()[1].buttons, ui::MessageButtons::YesNo);
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(ran.empty());

    const char* engine = "SOFTWARE\\BORLAND\\Database Engine";
    EXPECT_EQ(value(engine, "DLLPATH"), path("lib/BDE"));
    EXPECT_EQ(value(engine, "CONFIGFILE01"), path("lib/BDE/IDAPI32.CFG"));
    EXPECT_EQ(value(engine, "RESOURCE"), "0007");
    EXPECT_EQ(value(engine, "UseCount"), "1");
    EXPECT_EQ(value("SOFTWARE\\BORLAND\\Database Engine\\Settings\\DRIVERS\\STANDARD", "TYPE"), "SQLite");
    EXPECT_EQ(value("SOFTWARE\\Nordstadt-Verein\\Schankwerk", "path"), destination);

    EXPECT_EQ(db::aliases::configFile(), path("lib/BDE/IDAPI32.CFG").c_str());
    EXPECT_EQ(alias("RIVOD"), data);
    EXPECT_EQ(alias("RIVOD_BACKUP"), data + "/backup");
    EXPECT_EQ(alias("RIVOD_OLD"), "(none)");
    const std::string database = fileBytes(path("dist/DATA/database.sqlite"));
    EXPECT_EQ(fileBytes(data + "/database.sqlite"), database);
    EXPECT_EQ(fileBytes(data + "/backup/database.sqlite"), database);
    EXPECT_EQ(fileBytes(destination + "/kasse"), fileBytes(fixtureProgram("1_0_0_1")));

    // The menu: one entry per icon, each pointing at its installed program.
    EXPECT_EQ(opened, std::vector<std::string>{menu});
    for (const auto& [title, program] : {std::pair{"Kasse", "kasse"}, std::pair{"Datenbank", "tillbase"}}) {
        const std::string entry = menu + "/" + title + ".desktop";
        EXPECT_NE(fileBytes(entry).find("Exec=" + destination + "/" + program + "\n"), std::string::npos) << title;
        if (std::system("command -v desktop-file-validate >/dev/null") == 0) {
            EXPECT_EQ(std::system(("desktop-file-validate '" + entry + "'").c_str()), 0) << entry;
        }
    }

    // The manifest holds the description and, first of its files, the log.
    const std::string manifest = fileBytes(destination + "/setup.xml");
    EXPECT_EQ(manifest.rfind("<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<setup>\n<application", 0), 0u);
    EXPECT_NE(manifest.find("<files>\n<file destination=\"" + destination +
                            "/setup.log\" fileMode=\"new\" source=\"PROGRAM\" />"),
              std::string::npos);
    EXPECT_NE(manifest.find("source=\"STARTMENU\""), std::string::npos);
    EXPECT_TRUE(manifest.ends_with("</setup>"));

    const std::vector<std::string> log = logMessages(destination + "/setup.log");
    for (const std::string& line :
         {": Installing PROGRAM to " + destination, ": Installed PROGRAM to " + destination, std::string(": Installing BDE"),
          std::string(": BDE installed"), std::string(": Installing database"), ": newDataPath=" + data,
          std::string(": Database installed"), std::string(": Installing menu"), std::string(": Menu Installed"),
          std::string(": Writing setup.xml"), std::string(": setup.xml written"), std::string(": Setup completed.")})
        EXPECT_TRUE(contains(log, line)) << line;
    EXPECT_LT(std::find(log.begin(), log.end(), ": Installing BDE"), std::find(log.begin(), log.end(), ": Installing database"));
    EXPECT_EQ(log.back(), ": Setup completed.");
}

TEST_F(InstallationRun, AReinstallationKeepsTheDataAndRefillsTheBackup) {
    install();
    write(data.substr(folder.size() + 1) + "/notes.txt", "the treasurer's");
    write(data.substr(folder.size() + 1) + "/backup/stale.txt", "old");
    std::filesystem::remove(destination + "/readme.txt");
    install(MessageResult::Yes);
    EXPECT_EQ(value("SOFTWARE\\BORLAND\\Database Engine", "UseCount"), "2");
    EXPECT_EQ(fileBytes(data + "/notes.txt"), "the treasurer's");
    EXPECT_FALSE(std::filesystem::exists(data + "/backup/stale.txt"));
    EXPECT_TRUE(std::filesystem::exists(data + "/backup/database.sqlite"));
    EXPECT_EQ(alias("RIVOD_OLD"), "(none)");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], std::vector<STRING>{(destination + "/kasse").c_str()});

    // Nothing missing: an update of files only leaves the count as it is.
    install();
    EXPECT_EQ(value("SOFTWARE\\BORLAND\\Database Engine", "UseCount"), "2");
}

TEST_F(InstallationRun, ANewDatabaseVersionMovesTheOldDataAsideAndRunsTheUpgrade) {
    install();
    makeDistribution(7);
    const std::time_t firstRun = vesk::test::localInstant(2025, 6, 15, 15, 6) + 40;
    vesk::test::setClock(firstRun);
    install();
    Clock::reset();
    EXPECT_EQ(texts(), std::vector<std::string>{
                           "Install|This will install Schankwerk 1.0.0 on Your hard disk. Do You want to continue?"});
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0], (std::vector<STRING>{(destination + "/tillbase").c_str(), "UPGRADE"}));
    std::string old;
    for (const auto& e : std::filesystem::directory_iterator(data))
        if (e.path().filename().string().starts_with("old_")) old = e.path().string();
    ASSERT_FALSE(old.empty());
    EXPECT_EQ(std::filesystem::path(old).filename().string(), "old_15_06_2025_15_06_40");
    EXPECT_EQ(alias("RIVOD_OLD"), old);
    EXPECT_TRUE(std::filesystem::exists(old + "/database.sqlite"));
    EXPECT_TRUE(std::filesystem::exists(data + "/database.sqlite"));
    std::vector<std::string> log = logMessages(destination + "/setup.log");
    EXPECT_TRUE(contains(log, ": oldDbVersion=6"));
    EXPECT_TRUE(contains(log, ": m_dbVersion=7"));
    EXPECT_TRUE(contains(log, ": Rename " + data + "/database.sqlite to " + old + "/database.sqlite"));
    EXPECT_TRUE(contains(log, ": Executing " + destination + "/tillbase"));
    EXPECT_TRUE(contains(log, ": Updated DB"));

    // An upgrade that fails is reported, never logged as done; the earlier old alias is replaced.
    toolStatus = 1;
    vesk::test::setClock(firstRun + 100);
    install();
    Clock::reset();
    EXPECT_EQ(texts().back(), "Install|The database was not upgraded: it ended with status 1");
    EXPECT_EQ(messages->messages().back().icon, ui::MessageIcon::Error);
    log = logMessages(destination + "/setup.log");
    EXPECT_FALSE(contains(log, ": Updated DB"));
    EXPECT_EQ(std::filesystem::path(alias("RIVOD_OLD")).filename().string(), "old_15_06_2025_15_08_20");
    const ArrayOfStrings names = db::aliases::names();
    EXPECT_EQ(std::count(names.begin(), names.end(), STRING("RIVOD_OLD")), 1);
}

TEST_F(InstallationRun, OldDataStayWhileATillHoldsTheDatabase) {
    install();
    makeDistribution(7);
    {
        db::TillLock till("RIVOD");
        messages.reset();
        messages = std::make_unique<ui::MessageRecorder>();
        messages->answer(MessageResult::Yes);
        auto installation = prepared();
        EXPECT_EQ(messageOf([&] { installation->run(); }).rfind("A till is running on the database RIVOD (", 0), 0u);
    }
    EXPECT_EQ(logMessages(destination + "/setup.log").back(), ": Setup completed.");
    for (const auto& e : std::filesystem::directory_iterator(data))
        EXPECT_FALSE(e.path().filename().string().starts_with("old_"));
    EXPECT_TRUE(ran.empty());
}

TEST_F(InstallationRun, AnswersAndPathsThatStopTheRunBeforeAnything) {
    messages.reset();
    messages = std::make_unique<ui::MessageRecorder>();
    messages->answer(MessageResult::No);
    EXPECT_FALSE(prepared()->run());
    EXPECT_FALSE(std::filesystem::exists(path("opt")));

    auto installation = prepared();
    EXPECT_EQ(installation->paths.destination, destination.c_str());
    EXPECT_EQ(installation->paths.engineFolder, path("lib/BDE").c_str());
    EXPECT_EQ(installation->paths.dataFolder, data.c_str());
    EXPECT_EQ(installation->paths.startMenu, menu.c_str());
    installation->paths.startMenu = "/";
    EXPECT_EQ(messageOf([&] { installation->checkWriteRights(); }).rfind("No folder to install into", 0), 0u);
    write("plainfile", "x");
    installation->paths.startMenu = path("plainfile/menu").c_str();
    EXPECT_EQ(messageOf([&] { installation->checkWriteRights(); }), "You do not have permissions, to install.: " + path("plainfile/menu"));
    EXPECT_FALSE(std::filesystem::exists(path("opt")));
}

TEST_F(InstallationRun, ProposalsFollowThePathVariablesAndAnEarlierInstallation) {
    auto installation = prepared();
    const std::string below = "/Nordstadt-Verein/Schankwerk";
    const struct {
        const char* variable;
        std::string folder;
    } cases[] = {{"$ProgramFiles32", path("opt") + below},          {"$ProgramFiles64", ""},
                 {"$VstPlugins32Bit", path("lib") + "/VST3" + below}, {"$VstPlugins64Bit", ""},
                 {"$VstPresets", path("var") + "/VST3 Presets" + below}, {"$programfiles32", ""},
                 {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(installation->resolveDestination(c.variable).c_str(), c.folder) << c.variable;

    os::MachineKey product, engine;
    ASSERT_TRUE(product.openKey("SOFTWARE\\Nordstadt-Verein\\Schankwerk", true));
    product.writeString("path", "/srv/kasse");
    ASSERT_TRUE(engine.openKey("SOFTWARE\\BORLAND\\Database Engine", true));
    engine.writeString("DLLPATH", " /srv/engine ; /other");
    installation = prepared();
    EXPECT_EQ(installation->paths.destination, "/srv/kasse");
    EXPECT_EQ(installation->paths.engineFolder, "/srv/engine");
    EXPECT_EQ(pathOfEdit("/srv/kasse/"), "/srv/kasse");
    EXPECT_EQ(pathOfEdit("/srv/kasse//"), "/srv/kasse/");
}

TEST_F(InstallationRun, TheMachineStoreMustBeWritable) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    chmod(path("etc").c_str(), 0755);
    chmod(path("etc/machine.reg").c_str(), 0644);
    std::filesystem::permissions(path("dist"), std::filesystem::perms::all, std::filesystem::perm_options::add);
    EXPECT_TRUE(runUnprivileged(folder, [this] {
        Installation installation(path("dist").c_str());
        installation.readSetup();
        return messageOf([&] { installation.propose(); }) == "You do not have permissions, to install.";
    }));
}
