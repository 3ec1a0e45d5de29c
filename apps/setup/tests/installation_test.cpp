/*
 * Tests whole installation runs against a fake machine: registry values, engine aliases, data and
 * backup folders, menu entries, the manifest and the log, under reinstalls, database version
 * changes, locked databases and failing tools. The SetupRoot fixture provides the distribution,
 * the machine store, recorded started and run programs and the prepared installation; each run's
 * dialog answers are queued in a MessageRecorder. Further tests plant links, hard links, FIFOs and
 * sockets in the data folder, let a group member swap names for links while a run goes on, and
 * check the modes and group ownership that let the club's users share the data and keep others
 * out.
 */
#include "apps/setup/Installation.h"

#include "setuproot.h"

#include "apps/common/Config.h"
#include "core/datetime.h"
#include "platform/db/aliases.h"
#include "platform/db/session.h"
#include "platform/db/tilllock.h"
#include "platform/os/process.h"
#include "testsupport/clock.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>

using namespace vesk;
using ui::MessageResult;

namespace {

class InstallationRun : public SetupRoot {
protected:
    // Every test starts from a distribution with database version 6 and knows where the run will
    // put program, data and menu.
    void SetUp() override {
        SetupRoot::SetUp();
        makeDistribution(6);
        destination = path("opt/Nordstadt-Verein/Schankwerk");
        data = path("var/Nordstadt-Verein/Schankwerk");
        menu = path("menu/Schankwerk");
    }
    // One run answering Yes to the question and then the final answer.
    void install(MessageResult finalAnswer = MessageResult::No) {
        // The old recorder goes first, so one run's answers never reach the next.
        messages.reset();
        messages = std::make_unique<ui::MessageRecorder>();
        messages->answer(MessageResult::Yes);
        messages->answer(finalAnswer);
        // ASSERT in a void helper ends only the helper; a failed run shows in the test's result.
        ASSERT_TRUE(prepared()->run());
    }
    // Joins caption and text with "|" so each message compares as one string.
    std::vector<std::string> texts() const {
        std::vector<std::string> result;
        for (const auto& m : messages->messages())
            result.push_back(std::string(m.caption.c_str()) + "|" + m.text.c_str());
        return result;
    }
    std::string alias(const char* name) const {
        // The alias's PATH, or "(none)" when there is no such alias.
        return db::aliases::exists(name) ? systemName(db::aliases::params(name).value("PATH")).c_str()
                                         : "(none)";
    }
    // Points the alias at a database of a server at 127.0.0.1:5433.
    static void serverAlias(const char* name, const char* database) {
        db::ParamList server;
        server.setValue("HOST", "127.0.0.1");
        server.setValue("PORT", "5433");
        server.setValue("DATABASE NAME", database);
        // Removing first lets add replace an alias that points at a folder.
        db::aliases::remove(name);
        db::aliases::add(name, "POSTGRESQL", server);
    }

    std::unique_ptr<ui::MessageRecorder> messages;
    std::string destination, data, menu;
};

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace

TEST_F(InstallationRun, AFirstInstallationSetsUpEngineAliasesDataAndMenu) {
    std::filesystem::create_directories(path("dist/PROGRAM/icons"));
    write("dist/PROGRAM/icons/kasse.svg", "<svg/>");
    // The question is answered Yes and the final one No.
    install();
    EXPECT_EQ(
        texts(),
        (std::vector<std::string>{
            "Install|This will install Schankwerk 1.0.0 on Your hard disk. Do You want to continue?",
            "Install|Schankwerk 1.0.0 is now installed on Your hard disk.Do You want to start it now?"}));
    // The last message asks whether to start the program, hence Yes and No.
    EXPECT_EQ(messages->messages()[1].buttons, ui::MessageButtons::YesNo);
    // The final answer was No, so no program was started.
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(ran.empty());

    const char* engine = "SOFTWARE\\BORLAND\\Database Engine";
    EXPECT_EQ(value(engine, "DLLPATH"), path("lib/BDE"));
    EXPECT_EQ(value(engine, "CONFIGFILE01"), path("lib/BDE/IDAPI32.CFG"));
    EXPECT_EQ(value(engine, "RESOURCE"), "0007");
    // A first installation counts 1.
    EXPECT_EQ(value(engine, "UseCount"), "1");
    EXPECT_EQ(value("SOFTWARE\\BORLAND\\Database Engine\\Settings\\DRIVERS\\STANDARD", "TYPE"), "SQLite");
    EXPECT_EQ(value("SOFTWARE\\Nordstadt-Verein\\Schankwerk", "path"), destination);

    EXPECT_EQ(db::aliases::configFile(), path("lib/BDE/IDAPI32.CFG").c_str());
    EXPECT_EQ(alias("RIVOD"), data);
    // Beside the data alias a backup alias points at the backup folder below.
    EXPECT_EQ(alias("RIVOD_BACKUP"), data + "/backup");
    // No old data exist after a first installation.
    EXPECT_EQ(alias("RIVOD_OLD"), "(none)");
    const std::string database = fileBytes(path("dist/DATA/database.sqlite"));
    EXPECT_EQ(fileBytes(data + "/database.sqlite"), database);
    // Both the data folder and its backup get the shipped database.
    EXPECT_EQ(fileBytes(data + "/backup/database.sqlite"), database);
    EXPECT_EQ(fileBytes(destination + "/kasse"), fileBytes(fixtureProgram("1_0_0_1")));

    // The menu: one entry per icon, each pointing at its installed program.
    EXPECT_EQ(opened, std::vector<std::string>{menu});
    for (const auto& [title, program] : {std::pair{"Kasse", "kasse"}, std::pair{"Datenbank", "tillbase"}}) {
        const std::string entry = menu + "/" + title + ".desktop";
        // The run's store is not the machine's own: the programs are started with it.
        EXPECT_NE(fileBytes(entry).find("Exec=env \"VESK_MACHINE_STORE=" + path("etc/machine.reg") + "\" " +
                                        destination + "/" + program + "\n"),
                  std::string::npos)
            << fileBytes(entry);
        EXPECT_NE(fileBytes(entry).find("Categories=Office;Finance;\n"), std::string::npos) << title;
        // Only the program that has an icon gets one.
        EXPECT_EQ(fileBytes(entry).find("Icon=" + destination + "/icons/" + program + ".svg\n") !=
                      std::string::npos,
                  std::string(program) == "kasse")
            << title;
        // The validator runs only where it is installed.
        if (std::system("command -v desktop-file-validate >/dev/null") == 0) {
            EXPECT_EQ(std::system(("desktop-file-validate '" + entry + "'").c_str()), 0) << entry;
        }
    }

    // The manifest holds the description and, first of its files, the log.
    const std::string manifest = fileBytes(destination + "/setup.xml");
    // The manifest begins with the declaration and the description's setup element.
    EXPECT_EQ(manifest.rfind("<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<setup>\n<application", 0),
              0u);
    // The log file is the first entry of the manifest's files.
    EXPECT_NE(manifest.find("<files>\n<file destination=\"" + destination +
                            "/setup.log\" fileMode=\"new\" source=\"PROGRAM\" />"),
              std::string::npos);
    EXPECT_NE(manifest.find("source=\"STARTMENU\""), std::string::npos);
    EXPECT_TRUE(manifest.ends_with("</setup>"));

    const std::vector<std::string> log = logMessages(destination + "/setup.log");
    for (const std::string& line :
         {": Installing PROGRAM to " + destination, ": Installed PROGRAM to " + destination,
          std::string(": Installing BDE"), std::string(": BDE installed"),
          std::string(": Installing database"), ": newDataPath=" + data, std::string(": Database installed"),
          std::string(": Installing menu"), std::string(": Menu Installed"),
          std::string(": Writing setup.xml"), std::string(": setup.xml written"),
          std::string(": Setup completed.")})
        EXPECT_TRUE(contains(log, line)) << line;
    // The engine must be in place before the database is installed.
    EXPECT_LT(std::find(log.begin(), log.end(), ": Installing BDE"),
              std::find(log.begin(), log.end(), ": Installing database"));
    EXPECT_EQ(log.back(), ": Setup completed.");
}

TEST_F(InstallationRun, AReinstallationKeepsTheDataAndRefillsTheBackup) {
    install();
    // The paths of write are relative to the test folder, so its prefix and slash are cut.
    write(data.substr(folder.size() + 1) + "/notes.txt", "the treasurer's");
    write(data.substr(folder.size() + 1) + "/backup/stale.txt", "old");
    // A missing file makes the second run a real update.
    std::filesystem::remove(destination + "/readme.txt");
    install(MessageResult::Yes);
    // An update that copied files counts one more use.
    EXPECT_EQ(value("SOFTWARE\\BORLAND\\Database Engine", "UseCount"), "2");
    EXPECT_EQ(fileBytes(data + "/notes.txt"), "the treasurer's");
    // The backup folder is refilled; stale.txt is moved aside rather than deleted.
    EXPECT_FALSE(std::filesystem::exists(data + "/backup/stale.txt"));
    EXPECT_TRUE(std::filesystem::exists(data + "/backup/database.sqlite"));
    // What the backup held besides the shipped data is moved aside, never deleted.
    for (const auto& e : std::filesystem::directory_iterator(data)) {
        if (e.path().filename().string().starts_with("backup_")) {
            EXPECT_EQ(fileBytes(e.path().string() + "/stale.txt"), "old");
        }
    }
    EXPECT_EQ(alias("RIVOD_OLD"), "(none)");
    ASSERT_EQ(started.size(), 1u);
    // The final Yes started the installed program.
    EXPECT_EQ(started[0], std::vector<STRING>{(destination + "/kasse").c_str()});

    // Nothing missing: an update of files only leaves the count as it is.
    install();
    EXPECT_EQ(value("SOFTWARE\\BORLAND\\Database Engine", "UseCount"), "2");
}

TEST_F(InstallationRun, ANewDatabaseVersionMovesTheOldDataAsideAndRunsTheUpgrade) {
    install();
    // A new database version makes the run move the old data aside.
    makeDistribution(7);
    // The clock is fixed so the stamp is known: the stamp is local day, month, year, hour, minute
    // and second joined by underscores, and the +40 gives the seconds field 40.
    const std::time_t firstRun = vesk::test::localInstant(2025, 6, 15, 15, 6) + 40;
    vesk::test::setClock(firstRun);
    install();
    Clock::reset();
    // Only the first question is shown: with the upgrade the run asks no final question.
    EXPECT_EQ(texts(),
              std::vector<std::string>{
                  "Install|This will install Schankwerk 1.0.0 on Your hard disk. Do You want to continue?"});
    ASSERT_EQ(ran.size(), 1u);
    // The installed database tool is run with UPGRADE.
    EXPECT_EQ(ran[0], (std::vector<STRING>{(destination + "/tillbase").c_str(), "UPGRADE"}));
    std::string old;
    for (const auto& e : std::filesystem::directory_iterator(data))
        if (e.path().filename().string().starts_with("old_")) old = e.path().string();
    ASSERT_FALSE(old.empty());
    EXPECT_EQ(std::filesystem::path(old).filename().string(), "old_15_06_2025_15_06_40");
    // The old-data alias points at the folder the data were moved to.
    EXPECT_EQ(alias("RIVOD_OLD"), old);
    EXPECT_TRUE(std::filesystem::exists(old + "/database.sqlite"));
    EXPECT_TRUE(std::filesystem::exists(data + "/database.sqlite"));
    std::vector<std::string> log = logMessages(destination + "/setup.log");
    EXPECT_TRUE(contains(log, ": oldDbVersion=6"));
    EXPECT_TRUE(contains(log, ": m_dbVersion=7"));
    EXPECT_TRUE(contains(log, ": Rename " + data + "/database.sqlite to " + old + "/database.sqlite"));
    EXPECT_TRUE(contains(log, ": Executing " + destination + "/tillbase"));
    EXPECT_TRUE(contains(log, ": Updated DB"));

    // An upgrade that fails is reported, never logged as done, and the old data stay its source.
    toolStatus = 1;
    vesk::test::setClock(firstRun + 100);
    install();
    Clock::reset();
    EXPECT_EQ(texts().back(), "Install|The database was not upgraded: it ended with status 1");
    EXPECT_EQ(messages->messages().back().icon, ui::MessageIcon::Error);
    log = logMessages(destination + "/setup.log");
    EXPECT_FALSE(contains(log, ": Updated DB"));
    // The next run finds the unfinished upgrade and keeps the same old folder as its source.
    EXPECT_TRUE(contains(log, ": Unfinished upgrade found, the old data are in " + old));
    EXPECT_EQ(alias("RIVOD_OLD"), old);

    // Once the tool has upgraded, a further version change replaces the old alias.
    {
        // Storing upgradedFromEntry in the database is what a finished upgrade leaves behind.
        db::Database database;
        database.setDatabaseName("RIVOD");
        database.setAliasName("RIVOD");
        database.open();
        TConfigDataModule store;
        store.setDatabase(&database);
        store.setString(upgradedFromEntry, old.c_str());
    }
    makeDistribution(8);
    toolStatus = 0;
    vesk::test::setClock(firstRun + 200);
    install();
    Clock::reset();
    // The finished upgrade lets the next version change make a new old-data folder and point the
    // alias there.
    EXPECT_NE(alias("RIVOD_OLD"), old);
    const ArrayOfStrings names = db::aliases::names();
    // The alias is replaced, not added a second time.
    EXPECT_EQ(std::count(names.begin(), names.end(), STRING("RIVOD_OLD")), 1);
}

TEST_F(InstallationRun, OldDataStayWhileATillHoldsTheDatabase) {
    install();
    makeDistribution(7);
    {
        // A till lock held for this block makes the upgrade refuse to move the data.
        db::TillLock till("RIVOD");
        messages.reset();
        messages = std::make_unique<ui::MessageRecorder>();
        messages->answer(MessageResult::Yes);
        auto installation = prepared();
        // The run stops with a message naming the database.
        EXPECT_EQ(
            messageOf([&] { installation->run(); }).rfind("A till is running on the database RIVOD (", 0),
            0u);
    }
    // The last log line is still the first installation's.
    EXPECT_EQ(logMessages(destination + "/setup.log").back(), ": Setup completed.");
    for (const auto& e : std::filesystem::directory_iterator(data))
        EXPECT_FALSE(e.path().filename().string().starts_with("old_"));
    EXPECT_TRUE(ran.empty());
}

TEST_F(InstallationRun, AnswersAndPathsThatStopTheRunBeforeAnything) {
    messages.reset();
    messages = std::make_unique<ui::MessageRecorder>();
    // No to the question ends the run with false before any folder is made.
    messages->answer(MessageResult::No);
    EXPECT_FALSE(prepared()->run());
    EXPECT_FALSE(std::filesystem::exists(path("opt")));

    auto installation = prepared();
    EXPECT_EQ(installation->paths.destination, destination.c_str());
    EXPECT_EQ(installation->paths.engineFolder, path("lib/BDE").c_str());
    EXPECT_EQ(installation->paths.dataFolder, data.c_str());
    EXPECT_EQ(installation->paths.startMenu, menu.c_str());
    // The root is no folder to install into.
    installation->paths.startMenu = "/";
    EXPECT_EQ(messageOf([&] { installation->checkWriteRights(); }).rfind("No folder to install into", 0), 0u);
    write("plainfile", "x");
    // A folder below a plain file can never be made, which the check reports as missing
    // permissions.
    installation->paths.startMenu = path("plainfile/menu").c_str();
    EXPECT_EQ(messageOf([&] { installation->checkWriteRights(); }),
              "You do not have permissions, to install.: " + path("plainfile/menu"));
    EXPECT_FALSE(std::filesystem::exists(path("opt")));
}

TEST_F(InstallationRun, ProposalsFollowThePathVariablesAndAnEarlierInstallation) {
    auto installation = prepared();
    const std::string below = "/Nordstadt-Verein/Schankwerk";
    const struct {
        const char* variable;
        std::string folder;
    } cases[] = {{"$ProgramFiles32", path("opt") + below},
                 {"$ProgramFiles64", ""},
                 {"$VstPlugins32Bit", path("lib") + "/VST3" + below},
                 {"$VstPlugins64Bit", ""},
                 {"$VstPresets", path("var") + "/VST3 Presets" + below},
                 {"$programfiles32", ""},
                 {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(installation->resolveDestination(c.variable).c_str(), c.folder) << c.variable;

    os::MachineKey product, engine;
    ASSERT_TRUE(product.openKey("SOFTWARE\\Nordstadt-Verein\\Schankwerk", true));
    product.writeString("path", "/srv/kasse");
    ASSERT_TRUE(engine.openKey("SOFTWARE\\BORLAND\\Database Engine", true));
    // The earlier engine path list is cut at ";" and trimmed, giving the first folder.
    engine.writeString("DLLPATH", " /srv/engine ; /other");
    installation = prepared();
    EXPECT_EQ(installation->paths.destination, "/srv/kasse");
    EXPECT_EQ(installation->paths.engineFolder, "/srv/engine");
    // One trailing slash is dropped; of two only one.
    EXPECT_EQ(pathOfEdit("/srv/kasse/"), "/srv/kasse");
    EXPECT_EQ(pathOfEdit("/srv/kasse//"), "/srv/kasse/");
}

TEST_F(InstallationRun, TheMachineStoreMustBeWritable) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    // The store is readable by others but not writable.
    chmod(path("etc").c_str(), 0755);
    chmod(path("etc/machine.reg").c_str(), 0644);
    // The distribution must be readable by the unprivileged user.
    std::filesystem::permissions(path("dist"), std::filesystem::perms::all,
                                 std::filesystem::perm_options::add);
    EXPECT_TRUE(runUnprivileged(folder, [this] {
        Installation installation(path("dist").c_str());
        installation.readSetup();
        // Proposing paths raises the permissions message for a user who cannot write the machine
        // store.
        return messageOf([&] { installation.propose(); }) == "You do not have permissions, to install.";
    }));
}

namespace {

// The old-data stamp of a run at the test clock's time.
std::string stampText() {
    // Formats the clock's current time like the stamp in the old and backup folder names.
    const std::time_t now = static_cast<std::time_t>(Clock::now().secondsSince1970());
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%d_%m_%Y_%H_%M_%S", &local);
    return text;
}

// What a folder holds, as a root-only target of a planted link: every entry's
// bytes, owner, group and mode.
std::map<std::string, std::string> snapshot(const std::string& root) {
    std::map<std::string, std::string> result;
    std::vector<std::string> names = {root};
    // The root itself is recorded along with every entry beneath it.
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        names.push_back(e.path().string());
    for (const std::string& name : names) {
        struct stat st {};
        // lstat describes a link itself, so a snapshot never follows one.
        lstat(name.c_str(), &st);
        result[name] = std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + ":" +
                       std::to_string(st.st_mode) + ":" + (S_ISREG(st.st_mode) ? fileBytes(name) : "");
    }
    return result;
}

// Runs check in a child process as the user with exactly these groups.
// Whatever check raises ends the child, never the test in it.
template <typename Check> bool runAs(uid_t uid, std::vector<gid_t> groups, Check check) {
    pid_t child = fork();
    if (child == 0) {
        // groups[0] becomes the primary group; the list must not be empty.
        if (setgroups(groups.size(), groups.data()) != 0 || setgid(groups[0]) != 0 || setuid(uid) != 0)
            _exit(2);
        try {
            _exit(check() ? 0 : 1);
        } catch (...) {
            _exit(1);
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child that ended by a signal counts as false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct PlantedLink {
    const char* what;
    // Where the link goes, relative to the data folder; the data folder's parent when it begins with "..".
    const char* link;
    // When true, the link is planted before any installation.
    bool beforeFirstInstall;
    // The distribution's database version for the run; 7 makes the run move the old data aside.
    int newVersion;
};

class PlantedLinks : public InstallationRun, public ::testing::WithParamInterface<PlantedLink> {};

} // namespace

TEST_P(PlantedLinks, AreRefusedAndTheirTargetStaysAsItWas) {
    const PlantedLink& c = GetParam();
    std::filesystem::create_directories(path("secret/inner"));
    write("secret/inner/key", "root's own");
    // Only root may enter the secret folder.
    chmod(path("secret").c_str(), 0700);
    if (!c.beforeFirstInstall) install();
    // Taken before planting, so any change through the link shows against it.
    const auto before = snapshot(path("secret"));
    makeDistribution(c.newVersion);
    // The fixed clock gives the name the old-data folder will get, so the link can be planted
    // there beforehand.
    Clock::set(std::chrono::system_clock::from_time_t(1750000000));
    const std::string stampName = "old_" + std::string(stampText());
    std::string at = std::string(c.link) == "old" ? data + "/" + stampName : data + "/" + c.link;
    // ".." plants the link in place of the data folder itself, whose parent is kept.
    if (std::string(c.link) == "..") at = data.substr(0, data.rfind('/'));
    std::filesystem::create_directories(std::filesystem::path(at).parent_path());
    // Whatever the first installation put there is replaced by the link.
    std::filesystem::remove_all(at);
    ASSERT_EQ(symlink(path("secret").c_str(), at.c_str()), 0) << at;

    messages.reset();
    messages = std::make_unique<ui::MessageRecorder>();
    messages->answer(MessageResult::Yes);
    const std::string message = messageOf([&] { prepared()->run(); });
    Clock::reset();
    // The refusal names the planted link.
    EXPECT_NE(message.find("Symbolic link refused: " + at), std::string::npos) << c.what << ": " << message;
    EXPECT_EQ(snapshot(path("secret")), before) << c.what;
    EXPECT_TRUE(ran.empty()) << c.what;
}

// Test names are the cases' indexes, as the names hold spaces.
INSTANTIATE_TEST_SUITE_P(Installation, PlantedLinks,
                         ::testing::Values(PlantedLink{"the backup folder", "backup", false, 6},
                                           PlantedLink{"a data file", "database.sqlite", false, 6},
                                           PlantedLink{"the old data's folder", "old", false, 7},
                                           PlantedLink{"the data folder's parent", "..", true, 6}),
                         [](const ::testing::TestParamInfo<PlantedLink>& info) {
                             return std::to_string(info.index);
                         });

// Folders named as a club names them: the installer makes and finds every file
// under exactly the bytes of the name.
class TargetFolderNames : public InstallationRun, public ::testing::WithParamInterface<std::string> {};

TEST_P(TargetFolderNames, HoldTheInstalledFilesUnderExactlyTheirNames) {
    const std::string root = path(GetParam());
    // The store's folders are all placed under the parametrized name, so every path of the run
    // contains it.
    write("etc/machine.reg",
          "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion]\n"
          "\"ProgramFilesDir\"=\"" +
              root + "/opt\"\n\"CommonFilesDir\"=\"" + root +
              "/lib\"\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\"
              "Shell Folders]\n\"Common AppData\"=\"" +
              root + "/var\"\n\"Common Programs\"=\"" + root + "/menu\"\n");
    install();
    const std::string installed = root + "/opt/Nordstadt-Verein/Schankwerk";
    const std::string stored = root + "/var/Nordstadt-Verein/Schankwerk";
    EXPECT_EQ(fileBytes(installed + "/kasse"), fileBytes(fixtureProgram("1_0_0_1")));
    EXPECT_EQ(fileBytes(stored + "/database.sqlite"), fileBytes(path("dist/DATA/database.sqlite")));
    EXPECT_TRUE(std::filesystem::exists(root + "/lib/BDE/IDAPI32.CFG"));
    EXPECT_EQ(alias("RIVOD"), stored);
    EXPECT_EQ(value("SOFTWARE\\Nordstadt-Verein\\Schankwerk", "path"), installed);
    // Nothing was made under another spelling of the name.
    std::vector<std::string> made;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        made.push_back(entry.path().filename().string());
    std::sort(made.begin(), made.end());
    // Only the distribution, the store's folder and the name's own folder may be at the top.
    std::vector<std::string> expected{"dist", "etc", GetParam()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(made, expected);
}

INSTANTIATE_TEST_SUITE_P(Installation, TargetFolderNames,
                         ::testing::Values("umläut", "Straße", "€ Kasse", "daten jürgen", "-vorne",
                                           std::string(200, 'x')),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return std::to_string(info.index);
                         });

namespace {

// What a member of the club's group may leave in the data folder before a run.
struct PlantedEntry {
    // What the message of a failing case describes.
    const char* what;
    const char* name;
    enum Kind { secondName, fifo, socket } kind;
};

class PlantedEntries : public InstallationRun, public ::testing::WithParamInterface<PlantedEntry> {};

} // namespace

TEST_P(PlantedEntries, AreRefusedBeforeAnythingChanges) {
    const PlantedEntry& c = GetParam();
    std::filesystem::create_directories(path("secret"));
    write("secret/key", "root's own");
    chmod(path("secret/key").c_str(), 0600);
    install();
    const std::string at = data + "/" + c.name;
    std::filesystem::remove(at);
    switch (c.kind) {
    case PlantedEntry::secondName:
        // A second name of the secret key inside the data folder.
        ASSERT_EQ(link(path("secret/key").c_str(), at.c_str()), 0) << at;
        break;
    case PlantedEntry::fifo:
        ASSERT_EQ(mkfifo(at.c_str(), 0660), 0) << at;
        break;
    case PlantedEntry::socket: {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // A socket's path must fit sun_path, the terminating zero included.
        ASSERT_LT(at.size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, at.c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << at;
        // The socket file stays after its descriptor is closed.
        close(fd);
        break;
    }
    }
    // Both the secret and the data folder are recorded, so the refusal can be shown to change
    // neither.
    const auto secret = snapshot(path("secret")), before = snapshot(data);
    makeDistribution(7);
    messages.reset();
    messages = std::make_unique<ui::MessageRecorder>();
    messages->answer(MessageResult::Yes);
    const std::string message = messageOf([&] { prepared()->run(); });
    // A hard link and a special file are refused with different messages.
    const std::string reason = c.kind == PlantedEntry::secondName
                                   ? "File with a second name (a hard link) refused: "
                                   : "Special file refused (no regular file): ";
    EXPECT_NE(message.find(reason + at), std::string::npos) << c.what << ": " << message;
    EXPECT_EQ(snapshot(path("secret")), secret) << c.what;
    EXPECT_EQ(snapshot(data), before) << c.what;
    // The refusal comes before the question: no message was shown.
    EXPECT_TRUE(texts().empty()) << c.what;
    EXPECT_TRUE(ran.empty()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Installation, PlantedEntries,
    ::testing::Values(
        PlantedEntry{"a second name of a file elsewhere", "notes", PlantedEntry::secondName},
        PlantedEntry{"the database as a second name", "database.sqlite", PlantedEntry::secondName},
        PlantedEntry{"a second name in the backup", "backup/database.sqlite", PlantedEntry::secondName},
        PlantedEntry{"a FIFO as the backup's database", "backup/database.sqlite", PlantedEntry::fifo},
        PlantedEntry{"a FIFO as the database", "database.sqlite", PlantedEntry::fifo},
        PlantedEntry{"a FIFO as the lock file", "database.sqlite.lock", PlantedEntry::fifo},
        PlantedEntry{"a FIFO as the till's claim", "database.sqlite.till", PlantedEntry::fifo},
        PlantedEntry{"a socket as the database", "database.sqlite", PlantedEntry::socket}),
    [](const ::testing::TestParamInfo<PlantedEntry>& info) { return std::to_string(info.index); });

TEST_F(InstallationRun, AnUpdateKeepsTheBackupTheClubMade) {
    install();
    // The tool's backup replaced the shipped copy.
    const std::string made = "a backup with the club's members";
    // Bytes other than the shipped copy's make the backup the club's.
    write(data.substr(folder.size() + 1) + "/backup/database.sqlite", made);
    Clock::set(std::chrono::system_clock::from_time_t(1750000000));
    install();
    // The moved backup's name carries the stamp of the run's fixed clock.
    const std::string aside = data + "/backup_" + stampText();
    Clock::reset();
    EXPECT_EQ(fileBytes(aside + "/database.sqlite"), made);
    EXPECT_EQ(fileBytes(data + "/backup/database.sqlite"), fileBytes(path("dist/DATA/database.sqlite")));
    EXPECT_TRUE(
        contains(logMessages(destination + "/setup.log"), ": Rename " + data + "/backup to " + aside));
    // The final message names where the earlier backup was kept.
    EXPECT_EQ(texts().back(),
              "Install|The earlier backup is kept in " + aside +
                  ".\n\nSchankwerk 1.0.0 is now installed on Your hard disk.Do You want to start it now?");

    // A backup that is still the shipped copy is refilled in place.
    install();
    int asides = 0;
    for (const auto& e : std::filesystem::directory_iterator(data))
        asides += e.path().filename().string().starts_with("backup_");
    EXPECT_EQ(asides, 1);
    EXPECT_EQ(texts().back(),
              "Install|Schankwerk 1.0.0 is now installed on Your hard disk.Do You want to start it now?");
}

TEST_F(InstallationRun, ABackupIsTheClubsByItsRowsNotByTheFilesBesideIt) {
    install();
    // The tool opens the backup: its lock files stay beside it, the database's bytes change.
    const auto openBackup = [](const char* entry) {
        db::Database backup;
        backup.setDatabaseName("RIVOD_BACKUP");
        backup.setAliasName("RIVOD_BACKUP");
        backup.open();
        TConfigDataModule store;
        store.setDatabase(&backup);
        if (entry) store.setString(entry, "of the club");
        store.getInt("dbVersion", -1);
        store.setDatabase(nullptr);
    };
    // Only opening leaves lock files beside the backup and may change its bytes, but adds no club
    // row.
    openBackup(nullptr);
    ASSERT_TRUE(std::filesystem::exists(data + "/backup/database.sqlite.lock"));
    install();
    const auto asides = [this] {
        int count = 0;
        for (const auto& e : std::filesystem::directory_iterator(data))
            count += e.path().filename().string().starts_with("backup_");
        return count;
    };
    // The backup with only the shipped rows is refilled in place.
    EXPECT_EQ(asides(), 0);
    EXPECT_EQ(texts().back(),
              "Install|Schankwerk 1.0.0 is now installed on Your hard disk.Do You want to start it now?");

    // A row of the club's makes it the club's backup, kept.
    openBackup("clubName");
    Clock::set(std::chrono::system_clock::from_time_t(1750000000));
    install();
    const std::string aside = data + "/backup_" + stampText();
    Clock::reset();
    EXPECT_EQ(asides(), 1);
    EXPECT_TRUE(std::filesystem::exists(aside + "/database.sqlite"));
}

TEST_F(InstallationRun, AnOpenerThatFailsIsAWarningAndTheRunFinishes) {
    // One opener starts a program that does not exist, the other raises directly.
    const std::vector<std::function<void(const STRING&)>> openers = {
        [](const STRING& folder) {
            os::startProgram({"/nonexistent/xdg-open", folder});
        },
        [](const STRING&) { throw LibraryException("Program Start Failed"); },
    };
    for (const auto& opener : openers) {
        os::setDesktopOpener(opener);
        // Each pass starts without a manifest, so the existence check shows this pass wrote it.
        std::filesystem::remove(destination + "/setup.xml");
        messages.reset();
        messages = std::make_unique<ui::MessageRecorder>();
        messages->answer(MessageResult::Yes);
        // Ok answers the warning that comes between the question and the final message.
        messages->answer(MessageResult::Ok);
        messages->answer(MessageResult::No);
        ASSERT_TRUE(prepared()->run());
        EXPECT_TRUE(std::filesystem::exists(destination + "/setup.xml"));
        const std::vector<std::string> log = logMessages(destination + "/setup.log");
        EXPECT_EQ(log.back(), ": Setup completed.");
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
            return line.starts_with(": Warning: The menu folder could not be opened: Program Start Failed");
        }));
        ASSERT_EQ(messages->messages().size(), 3u);
        // The warning is the middle of the three messages.
        EXPECT_EQ(messages->messages()[1].icon, ui::MessageIcon::Warning);
        EXPECT_EQ(texts().back(),
                  "Install|Schankwerk 1.0.0 is now installed on Your hard disk.Do You want to start it now?");
    }
}

TEST_F(InstallationRun, ANonRootStartAfterARootInstallStopsAndChangesNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to install and to run as another user";
    install();
    std::filesystem::permissions(path("dist"), std::filesystem::perms::all,
                                 std::filesystem::perm_options::add);
    const auto before = snapshot(folder);
    EXPECT_TRUE(runUnprivileged(folder, [this] {
        Installation installation(path("dist").c_str());
        installation.readSetup();
        return messageOf([&] { installation.propose(); }) == "You do not have permissions, to install.";
    }));
    auto after = snapshot(folder);
    // The test folder's own entry is excluded from the comparison.
    after[folder] = before.at(folder);
    EXPECT_EQ(after, before);
}

namespace {

// A group of the club's own for one test, removed after it.
struct ClubGroup {
    // The process id makes the group's name unique to this test process; the installer reads the
    // name from the environment.
    ClubGroup() : name("vesktest" + std::to_string(getpid())) { setenv("VESK_CLUB_GROUP", name.c_str(), 1); }
    ~ClubGroup() {
        unsetenv("VESK_CLUB_GROUP");
        // The group is deleted only when the run made it.
        if (getgrnam(name.c_str())) {
            EXPECT_EQ(std::system(("/usr/sbin/groupdel " + name).c_str()), 0);
        }
    }
    std::string name;
};

// The mode bits of a file, not following a link.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    // 0 when the entry cannot be read.
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A member of the group who, from a process of their own, puts a link to the
// target in place of every name that appears in the folders: inotify tells of
// each new name, a link is made beside it and renamed onto it. Each name seen
// is reported through a pipe.
class LinkRenamer {
public:
    LinkRenamer(uid_t member, gid_t group, const std::vector<std::string>& folders, const std::string& target)
        : folders(folders) {
        int ready[2];
        // seen reports names to the test; ready tells the parent the watches are in place.
        if (pipe(seen) != 0 || pipe(ready) != 0) return;
        child = fork();
        if (child != 0) {
            close(seen[1]);
            close(ready[1]);
            char byte = 0;
            (void)!::read(ready[0], &byte, 1);
            close(ready[0]);
            return;
        }
        close(seen[0]);
        close(ready[0]);
        const gid_t groups[] = {group};
        // The child becomes the member with only the club's group.
        if (setgroups(1, groups) != 0 || setgid(group) != 0 || setuid(member) != 0) _exit(2);
        const int watch = inotify_init1(0);
        std::map<int, std::string> watched;
        for (const std::string& folder : folders)
            watched[inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO)] = folder;
        (void)!::write(ready[1], "r", 1);
        alignas(inotify_event) char buffer[8192];
        // n numbers each read, so every planted name is new.
        for (int n = 0;; ++n) {
            const ssize_t got = ::read(watch, buffer, sizeof buffer);
            // Reading ends when the watch fails or the process is killed.
            if (got <= 0) _exit(0);
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // Each event is followed by its name of len bytes.
                at += sizeof(inotify_event) + event->len;
                // The member's own planted names are not answered.
                if (event->len == 0 || std::strncmp(event->name, ".planted", 8) == 0) continue;
                const std::string folder = watched[event->wd];
                const std::string planted = folder + "/.planted" + std::to_string(n);
                // The link is made under a side name and renamed onto the new name, replacing it
                // at once; a failed rename leaves the side name to remove.
                if (symlink(target.c_str(), planted.c_str()) == 0 &&
                    std::rename(planted.c_str(), (folder + "/" + event->name).c_str()) != 0)
                    unlink(planted.c_str());
                (void)!::write(seen[1], "n", 1);
            }
        }
    }
    // Ends the member's process; the names it saw. A link the kill caught
    // between its making and its renaming is the member's own and goes.
    int stop() {
        if (child <= 0) return 0;
        // SIGKILL ends the loop wherever it is.
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        child = 0;
        // Side names the kill left between making and renaming are removed here.
        for (const std::string& folder : folders)
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                if (entry.path().filename().string().rfind(".planted", 0) == 0)
                    std::filesystem::remove(entry.path());
        // Without O_NONBLOCK the read would wait once the pipe is empty.
        fcntl(seen[0], F_SETFL, O_NONBLOCK);
        int count = 0;
        char buffer[256];
        for (ssize_t got; (got = ::read(seen[0], buffer, sizeof buffer)) > 0;)
            count += int(got);
        close(seen[0]);
        return count;
    }
    ~LinkRenamer() { stop(); }

private:
    std::vector<std::string> folders;
    pid_t child = 0;
    int seen[2] = {-1, -1};
};

} // namespace

TEST_F(InstallationRun, AMemberRenamingLinksOntoEveryNewNameChangesNothingOutside) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a group and to run as a member";
    ClubGroup group;
    install();
    const gid_t gid = getgrnam(group.name.c_str())->gr_gid;
    std::filesystem::create_directories(path("secret"));
    write("secret/key", "root's own");
    chmod(path("secret/key").c_str(), 0600);
    // The member may reach the data folder, as on a machine where it lies in a shared place.
    for (const std::string& above : {folder, path("var"), path("var/Nordstadt-Verein")})
        chmod(above.c_str(), 0755);
    const PassableAbove passable(folder);
    const auto secret = snapshot(path("secret"));
    int seen = 0;
    // Twenty runs, each with a higher database version, so every run moves old data aside and
    // makes new names for the member to see.
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        makeDistribution(7 + run);
        // 100 seconds between runs give each its own stamp.
        Clock::set(std::chrono::system_clock::from_time_t(1750000000 + 100 * run));
        // The data folder is the group's, setgid and open to owner and group only.
        ASSERT_EQ(modeOf(data), 02770u);
        // Watches the data and backup folders and plants links to the secret key.
        LinkRenamer member(65533, gid, {data, data + "/backup"}, path("secret/key"));
        messages.reset();
        messages = std::make_unique<ui::MessageRecorder>();
        messages->answer(MessageResult::Yes);
        messages->answer(MessageResult::Ok);
        auto installation = prepared();
        // The member stops before the data are shared again: then the folder is the group's to change.
        installation->progress.status = [&](const STRING& text) {
            if (text.beginsWith("Sharing ")) seen += member.stop();
        };
        const std::string message = messageOf([&] { installation->run(); });
        seen += member.stop();
        Clock::reset();
        EXPECT_EQ(message, "(nothing raised)");
        EXPECT_EQ(snapshot(path("secret")), secret);
        struct stat st {};
        // Both databases must end as regular files of the run's user and the club's group,
        // readable and writable by the group only.
        for (const std::string& database : {data + "/database.sqlite", data + "/backup/database.sqlite"}) {
            ASSERT_EQ(lstat(database.c_str(), &st), 0) << database;
            EXPECT_TRUE(S_ISREG(st.st_mode)) << database;
            EXPECT_EQ(st.st_uid, geteuid()) << database;
            EXPECT_EQ(st.st_gid, gid) << database;
            EXPECT_EQ(st.st_mode & 07777, 0660u) << database;
        }
        // No link the member planted survives anywhere in the data folder.
        for (const auto& e : std::filesystem::recursive_directory_iterator(data))
            EXPECT_FALSE(e.is_symlink()) << e.path();
    }
    // The member was there to see the run's names, and could not use one.
    EXPECT_GT(seen, 0);
}

TEST_F(InstallationRun, TheClubsUsersShareTheDataAndNobodyElseReadsIt) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a group and to run as other users";
    ClubGroup made;
    const std::string group = made.name;
    // Under the strictest umask every mode the users need is still set.
    const mode_t umaskBefore = umask(077);
    install();
    umask(umaskBefore);
    const struct {
        std::string path;
        mode_t mode;
    } modes[] = {{destination, 0755},
                 {destination + "/kasse", 0755},
                 {destination + "/readme.txt", 0644},
                 {path("opt"), 0755},
                 {path("lib/BDE"), 0755},
                 {path("lib/BDE/IDAPI32.CFG"), 0644},
                 {path("etc/machine.reg"), 0644},
                 {menu, 0755},
                 {menu + "/Kasse.desktop", 0644},
                 {path("var"), 0755},
                 {path("var/Nordstadt-Verein"), 0755}};
    for (const auto& m : modes)
        EXPECT_EQ(modeOf(m.path), m.mode) << m.path;
    const struct group* entry = getgrnam(group.c_str());
    ASSERT_NE(entry, nullptr);
    const gid_t gid = entry->gr_gid;
    struct stat st {};
    ASSERT_EQ(stat(data.c_str(), &st), 0);
    // The data folder belongs to the group, setgid, with no rights for others.
    EXPECT_EQ(st.st_mode & 07777, 02770u);
    EXPECT_EQ(st.st_gid, gid);
    ASSERT_EQ(stat((data + "/database.sqlite").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(st.st_gid, gid);
    // The test's own folder, the only one the installer did not make.
    chmod(folder.c_str(), 0755);
    const PassableAbove passable(folder);
    // A run that is not wanted gives the data back to the group as they were.
    messages.reset();
    messages = std::make_unique<ui::MessageRecorder>();
    messages->answer(MessageResult::No);
    // A run answered No still returns the data folders to the group's modes.
    EXPECT_FALSE(prepared()->run());
    EXPECT_EQ(modeOf(data), 02770u);
    EXPECT_EQ(modeOf(data + "/backup"), 02770u);

    // Two members one after the other: the till's claim and the database work for each.
    for (uid_t member : {65533u, 65532u})
        EXPECT_TRUE(runAs(member, {gid}, [] {
            db::TillLock till("RIVOD");
            db::Database database;
            database.setDatabaseName("RIVOD");
            database.setAliasName("RIVOD");
            database.open();
            TConfigDataModule store;
            store.setDatabase(&database);
            store.setInt("probe", 1);
            return store.getInt("dbVersion", -1) == 6 && store.getInt("probe", 0) == 1;
        })) << member;
    const std::string database = data + "/database.sqlite";
    // A user outside the group can neither open the database file nor read its version.
    EXPECT_TRUE(runAs(65534, {65534}, [&] {
        return open(database.c_str(), O_RDONLY) < 0 && errno == EACCES &&
               messageOf([] { TConfigDataModule().readDbVersion("RIVOD"); }) != "(nothing raised)";
    }));
}

TEST_F(InstallationRun, ADataFolderTheRunDoesNotUseIsNamedBeforeTheQuestion) {
    install();
    auto installation = prepared();
    // The proposed data folder is changed to a folder the run will not use.
    installation->paths.dataFolder = path("elsewhere").c_str();
    messages.reset();
    messages = std::make_unique<ui::MessageRecorder>();
    // Ok answers the information, Yes the question, No the final message.
    messages->answer(MessageResult::Ok);
    messages->answer(MessageResult::Yes);
    messages->answer(MessageResult::No);
    ASSERT_TRUE(installation->run());
    ASSERT_GE(texts().size(), 2u);
    EXPECT_EQ(texts()[0], "Install|The data folder stays " + data +
                              ": its database has the version of this installation, so " + path("elsewhere") +
                              " is not used.");
    EXPECT_EQ(messages->messages()[0].icon, ui::MessageIcon::Information);
    EXPECT_EQ(texts()[1].rfind("Install|This will install ", 0), 0u);
    EXPECT_EQ(alias("RIVOD"), data);
    // The unused folder is never made.
    EXPECT_FALSE(std::filesystem::exists(path("elsewhere")));
    EXPECT_TRUE(contains(logMessages(destination + "/setup.log"), ": The data stay in " + data));
}

TEST_F(InstallationRun, AServerAliasKeepsItsDataOnTheServer) {
    install();
    // The data alias now points at a server.
    serverAlias("RIVOD", "kasse");
    auto installation = prepared();
    // The proposal is a folder for the backup, never the server's address.
    EXPECT_EQ(installation->paths.dataFolder, data.c_str());
    messages.reset();
    messages = std::make_unique<ui::MessageRecorder>();
    messages->answer(MessageResult::Ok);
    messages->answer(MessageResult::No);
    // The question is answered No, so the run ends with false.
    EXPECT_FALSE(installation->run());
    EXPECT_EQ(texts(),
              (std::vector<std::string>{
                  "Install|The data of RIVOD (127.0.0.1:5433/kasse) stay on the server; the data folder " +
                      data + " holds only the backup.",
                  "Install|This will install Schankwerk 1.0.0 on Your hard disk. Do You want to continue?"}));
}

TEST_F(InstallationRun, ABackupAliasOnTheServerIsNoFolderToRefill) {
    install();
    // The backup alias now points at a server.
    serverAlias("RIVOD_BACKUP", "kasse_backup");
    // The server's address read as a folder would be made below the current one.
    // Not read back and restored: the installer itself moves into the folders it
    // installs, which an earlier test of this process may have removed since.
    std::filesystem::current_path(folder);
    install();
    // The server's address was not made into a folder below the current one.
    EXPECT_FALSE(std::filesystem::exists(path("127.0.0.1:5433")));
    EXPECT_TRUE(contains(logMessages(destination + "/setup.log"),
                         ": RIVOD_BACKUP (127.0.0.1:5433/kasse_backup) stays on the server as it is"));
    // The backup alias keeps its server driver.
    EXPECT_EQ(db::aliases::driverName("RIVOD_BACKUP"), "POSTGRESQL");
}
