/*
 * Tests installing single files and whole groups into a temporary folder: which copy rule a
 * version pair chooses, whether a group is copied as a whole, what the manifest records, how
 * folders, backups, links, ACLs and files left by an interrupted run are handled. The SetupFolder
 * fixture provides the installer, its manifest, the log and helpers that make distribution files;
 * entries() renders the manifest's recorded entries as text with the temporary folder written as
 * "@". Each test drives the installer directly and then compares file bytes, modes and these
 * entries.
 */
#include "apps/setup/Fileinstall.h"

#include "setupfixture.h"

#include "platform/os/filesecurity.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace vesk;

namespace {

using FileInstall = SetupFolder;

// Finds the entry of the destination and cuts out the word after "fileMode=", nine characters
// long; for "file destination=@/opt/x fileMode=new source=PROGRAM" it returns "new". The space
// after the destination keeps "@/opt/a" from matching "@/opt/ab".
std::string modeOf(const std::vector<std::string>& entries, const std::string& destination) {
    for (const std::string& e : entries)
        if (e.find("destination=" + destination + " ") != std::string::npos) {
            size_t at = e.find("fileMode=");
            return e.substr(at + 9, e.find(' ', at) - at - 9);
        }
    return "(none)";
}

} // namespace

TEST_F(FileInstall, CopyRulesFollowTheVersionRecords) {
    const std::string v1 = fileBytes(fixtureProgram("1_0_0_1")), v2 = fileBytes(fixtureProgram("1_0_0_2")),
                      v11 = fileBytes(fixtureProgram("1_1_0_0"));
    // Each case installs one file named after the case, so all cases share the opt folder without
    // meeting.
    const struct {
        const char* name;
        const char* source;      // fixture version or "text"
        const char* destination; // fixture version, "text" or "" for none
        bool readOnly;
        const char* mode;
        const std::string* after; // the destination's bytes afterwards (null: the source's)
        const std::string* backup;
    } cases[] = {
        {"missing", "1_0_0_2", "", false, "new", nullptr, nullptr},
        {"older", "1_0_0_2", "1_0_0_1", false, "updateVersion", nullptr, &v1},
        {"same", "1_0_0_2", "1_0_0_2", false, "skipped", &v2, nullptr},
        {"newer", "1_0_0_2", "1_1_0_0", false, "skipped", &v11, nullptr},
        {"unversionedTarget", "1_0_0_2", "text", false, "update", nullptr, nullptr},
        {"unversionedSource", "text", "1_1_0_0", false, "update", nullptr, nullptr},
        {"readOnlyOlder", "1_1_0_0", "1_0_0_1", true, "updateVersion", nullptr, &v1},
    };
    std::filesystem::create_directories(path("opt"));
    for (const auto& c : cases) {
        const std::string name = c.name;
        if (std::string(c.source) == "text")
            makeFile("dist/PROGRAM/" + name, "new text");
        else
            makeProgram("dist/PROGRAM/" + name, c.source);
        if (std::string(c.destination) == "text")
            makeFile("opt/" + name, "old text");
        else if (*c.destination)
            makeProgram("opt/" + name, c.destination);
        // A read-only destination must still be replaced, and backed up when older.
        if (c.readOnly) chmod(path("opt/" + name).c_str(), 0444);
        // A file that is there keeps its mode; a new one is a program for everyone
        // when the distribution's may be run, else a file everyone reads, whatever the umask.
        struct stat st {};
        // Taken before the install: an existing destination's mode is the one to keep, a new one's
        // depends on the source.
        stat(path(*c.destination ? "opt/" + name : "dist/PROGRAM/" + name).c_str(), &st);
        const mode_t expectedMode = *c.destination ? st.st_mode & 0777 : (st.st_mode & 0111) ? 0755 : 0644;

        // Installs the file of the case's name from the distribution's PROGRAM folder into opt.
        installer->installFile(true, name.c_str(), "PROGRAM", path("dist/PROGRAM").c_str(),
                               path("opt").c_str());
        EXPECT_EQ(modeOf(entries(), "@/opt/" + name), c.mode) << name;
        EXPECT_EQ(fileBytes(path("opt/" + name)),
                  c.after ? *c.after : fileBytes(path("dist/PROGRAM/" + name)))
            << name;
        // Only an update by version leaves a .bak, holding the replaced file's bytes.
        EXPECT_EQ(read("opt/" + name + ".bak"), c.backup ? std::optional(*c.backup) : std::nullopt) << name;
        stat(path("opt/" + name).c_str(), &st);
        EXPECT_EQ(st.st_mode & 0777, expectedMode) << name;
    }
    // Nothing but the installed files is left in the folder: no temporary copies.
    unsigned files = 0;
    for (const auto& e : std::filesystem::directory_iterator(path("opt"))) {
        (void)e;
        ++files;
    }
    // Seven installed files plus the two backups of the updateVersion cases give 9 entries.
    EXPECT_EQ(files, std::size(cases) + 2);
}

TEST_F(FileInstall, AGroupIsExaminedAsAWhole) {
    makeProgram("dist/PROGRAM/tool", "1_0_0_2");
    makeFile("dist/PROGRAM/notes.txt", "new notes");
    makeFile("dist/PROGRAM/sub/more.txt", "more");
    makeProgram("opt/tool", "1_0_0_2");
    makeFile("opt/notes.txt", "old notes, other size");
    makeFile("opt/sub/more.txt", "old");
    const STRING opt = path("opt").c_str();

    // Every file is present and no versioned file is newer, so the check finds nothing to copy.
    EXPECT_EQ(installer->checkGroup("PROGRAM", *tree("PROGRAM"), opt), 0);
    // With nothing found, no file is copied, even notes.txt whose bytes differ.
    EXPECT_EQ(installer->installGroup("PROGRAM", *tree("PROGRAM"), opt), 0);
    EXPECT_EQ(fileBytes(path("opt/notes.txt")), "old notes, other size");
    // The existing folder below the destination is recorded too, so an uninstall finds it.
    EXPECT_EQ(entries(), (std::vector<std::string>{
                             "file destination=@/opt/notes.txt fileMode=skipped source=PROGRAM",
                             "directory path=@/opt/sub source=PROGRAM",
                             "file destination=@/opt/sub/more.txt fileMode=skipped source=PROGRAM",
                             "file destination=@/opt/tool fileMode=skipped source=PROGRAM",
                         }));

    // One missing file: the group is copied; versioned files that are not newer stay.
    std::filesystem::remove(path("opt/sub/more.txt"));
    // One file missing makes the check report 1.
    EXPECT_EQ(installer->checkGroup("PROGRAM", *tree("PROGRAM"), opt), 1);
    makeProgram("dist/PROGRAM/tool", "1_1_0_0");
    // A newer versioned file in the distribution makes the check report 2.
    EXPECT_EQ(installer->checkGroup("PROGRAM", *tree("PROGRAM"), opt), 2);
    makeProgram("dist/PROGRAM/tool", "1_0_0_1");
    // The tool is now older than the installed one; the group is copied because of the missing
    // file, yet the tool stays.
    EXPECT_EQ(installer->installGroup("PROGRAM", *tree("PROGRAM"), opt), 1);
    const std::vector<std::string> all = entries(), e(all.begin() + 3, all.end());
    EXPECT_EQ(modeOf(e, "@/opt/notes.txt"), "update");
    EXPECT_EQ(modeOf(e, "@/opt/sub/more.txt"), "new");
    EXPECT_EQ(modeOf(e, "@/opt/tool"), "skipped");
    EXPECT_EQ(fileBytes(path("opt/tool")), fileBytes(fixtureProgram("1_0_0_2")));
    EXPECT_EQ(fileBytes(path("opt/notes.txt")), "new notes");
}

TEST_F(FileInstall, TheFirstBackupIsKeptAndTheEngineConfigurationNeverReplaced) {
    const STRING opt = path("opt").c_str();
    makeProgram("opt/tool", "1_0_0_1");
    // Two updates in a row: the second must not overwrite the backup the first made.
    for (const char* version : {"1_0_0_2", "1_1_0_0"}) {
        makeProgram("dist/PROGRAM/tool", version);
        installer->installFile(true, "tool", "PROGRAM", path("dist/PROGRAM").c_str(), opt);
    }
    EXPECT_EQ(fileBytes(path("opt/tool")), fileBytes(fixtureProgram("1_1_0_0")));
    // The backup still holds the version that was there before the first update.
    EXPECT_EQ(fileBytes(path("opt/tool.bak")), fileBytes(fixtureProgram("1_0_0_1")));

    makeFile("dist/BDE/IDAPI32.CFG", "# shipped");
    // The engine folder does not exist yet, so the configuration is installed as new.
    installer->installFile(true, "IDAPI32.CFG", "BDE", path("dist/BDE").c_str(), path("engine").c_str());
    EXPECT_EQ(modeOf(entries(), "@/engine/IDAPI32.CFG"), "new");
    makeFile("engine/IDAPI32.CFG", "[RIVOD]\nPATH=/data\n");
    // The name is given in other letters' case; the configuration written since stays as it is.
    installer->installFile(true, "idapi32.cfg", "BDE", path("dist/BDE").c_str(), path("engine").c_str());
    EXPECT_EQ(fileBytes(path("engine/IDAPI32.CFG")), "[RIVOD]\nPATH=/data\n");
}

TEST_F(FileInstall, ANewDestinationRecordsItsFoldersOutermostFirst) {
    makeFile("dist/PROGRAM/a.txt", "a");
    makeFile("dist/PROGRAM/sub/b.txt", "b");
    makeFile("dist/PROGRAM/sub/deeper/c.txt", "c");
    std::filesystem::create_directories(path("dist/PROGRAM/empty"));
    const STRING target = path("opt/Verein/App").c_str();
    // 1 tells that the group was copied.
    EXPECT_EQ(installer->installGroup("PROGRAM", *tree("PROGRAM"), target), 1);
    // The test's own folders above the temporary folder exist already.
    EXPECT_EQ(entries(), (std::vector<std::string>{
                             "directory path=@/opt source=PROGRAM",
                             "directory path=@/opt/Verein source=PROGRAM",
                             "directory path=@/opt/Verein/App source=PROGRAM",
                             "file destination=@/opt/Verein/App/a.txt fileMode=new source=PROGRAM",
                             "directory path=@/opt/Verein/App/sub source=PROGRAM",
                             "file destination=@/opt/Verein/App/sub/b.txt fileMode=new source=PROGRAM",
                             "directory path=@/opt/Verein/App/sub/deeper source=PROGRAM",
                             "file destination=@/opt/Verein/App/sub/deeper/c.txt fileMode=new source=PROGRAM",
                         }));
    // The golden manifest is written with a placeholder for the temporary folder's path.
    EXPECT_EQ(manifest->text().c_str(),
              replaced(fileBytes(VESK_SETUP_GOLDEN "/fixture-manifest.xml"), "@ROOT@", folder));

    // Closing the log makes every message readable from the file.
    log.close();
    std::vector<std::string> messages = logMessages(path("setup.log"));
    ASSERT_GE(messages.size(), 9u);
    // The first nine messages trace one file, a.txt, from its names through the copy.
    EXPECT_EQ(std::vector(messages.begin(), messages.begin() + 9),
              (std::vector<std::string>{
                  ": iName=" + folder + "/dist/PROGRAM/a.txt",
                  ": sourceOrig=PROGRAM",
                  ": sourcePath=" + folder + "/dist/PROGRAM",
                  ": destinationPath=" + folder + "/opt/Verein/App",
                  ": name=a.txt",
                  ": source=" + folder + "/dist/PROGRAM/a.txt",
                  ": destination=" + folder + "/opt/Verein/App/a.txt",
                  ": Copy source to destination",
                  ": Copied source to destination",
              }));
    // A folder of the listing is logged but not installed as a file.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), ": name=empty"), 1);
    EXPECT_FALSE(std::filesystem::exists(path("opt/Verein/App/empty")));
}

TEST_F(FileInstall, LeftoversAreTheEarlierManifestsEntriesNotMetAgain) {
    // An earlier manifest with entries of every kind: program files, data and engine files, a
    // folder and a menu link.
    makeFile("old/setup.xml", "<?xml version=\"1.0\"?><setup><application/><source/><uninstall><files>"
                              "<file destination='/opt/App/kasse' fileMode='new' source='PROGRAM'/>"
                              "<file destination='/opt/App/gone' fileMode='new' source='PROGRAM'/>"
                              "<file destination='/data/database.sqlite' fileMode='new' source='DATA'/>"
                              "<file destination='/engine/IDAPI32.CFG' fileMode='new' source='BDE'/>"
                              "<directory path='/opt/App' source='PROGRAM'/>"
                              "<file destination='/menu/Kasse.desktop' source='STARTMENU'/>"
                              "</files></uninstall></setup>");
    manifest->readPreviousInstallation(path("old/setup.xml").c_str());
    // A manifest that does not exist adds nothing.
    manifest->readPreviousInstallation(path("old/none.xml").c_str());
    // DATA and BDE entries are skipped; the directory entry has no destination attribute and gives
    // the empty string.
    EXPECT_EQ(manifest->leftovers(),
              (std::vector<STRING>{"/opt/App/kasse", "/opt/App/gone", "", "/menu/Kasse.desktop"}));
    manifest->addFile("/opt/App/kasse", filemode::skipped, "PROGRAM");
    manifest->addLink("/menu/Kasse.desktop");
    manifest->addDirectory("/opt/App", "PROGRAM");
    // Each add forgets its own path only; the folder's empty leftover stays.
    EXPECT_EQ(manifest->leftovers(), (std::vector<STRING>{"/opt/App/gone", ""}));
}

TEST_F(FileInstall, ListingsAndTreeOperations) {
    makeFile("dist/PROGRAM/a.awr", "a");
    makeFile("dist/PROGRAM/b.txt", "b");
    makeFile("dist/PROGRAM/sub/c.awr", "c");
    DirectoryList listing;
    // The pattern filters files only: the folder sub is listed though it does not match.
    readDirectory(listing, path("dist/PROGRAM").c_str(), "*.awr");
    std::vector<std::string> names;
    for (const DirectoryEntry& e : listing)
        if (e.fileName != "." && e.fileName != "..") names.push_back(e.fileName.c_str());
    EXPECT_EQ(names, (std::vector<std::string>{"a.awr", "sub"}));

    names.clear();
    // The tree holds full paths, each folder just before its contents.
    const auto listed = tree("PROGRAM");
    for (const DirectoryEntry& e : *listed)
        names.push_back(replaced(e.fileName.c_str(), folder, "@"));
    EXPECT_EQ(names, (std::vector<std::string>{"@/dist/PROGRAM/a.awr", "@/dist/PROGRAM/b.txt",
                                               "@/dist/PROGRAM/sub", "@/dist/PROGRAM/sub/c.awr"}));

    // Deleting a tree never follows a link out of it.
    makeFile("outside/keep.txt", "keep");
    makeFile("doomed/x/y.txt", "y");
    ASSERT_EQ(symlink(path("outside").c_str(), path("doomed/link").c_str()), 0);
    // The link inside the doomed tree is removed as a link; its target's file stays.
    deleteTree(path("doomed").c_str());
    // The folder itself is kept, emptied.
    EXPECT_TRUE(std::filesystem::is_empty(path("doomed")));
    EXPECT_EQ(read("outside/keep.txt"), "keep");
    // An empty path and the root in both spellings are refused before anything is deleted.
    for (const char* bad : {"", "/", "//"})
        EXPECT_EQ(messageOf([&] { deleteTree(bad); }).rfind("No folder to install into", 0), 0u) << bad;

    // The last name is taken as a file, so only the folders above it are made.
    makePath(path("made/one/two/file").c_str());
    EXPECT_TRUE(std::filesystem::is_directory(path("made/one/two")));
    EXPECT_FALSE(std::filesystem::exists(path("made/one/two/file")));
    // The only folder above is the root, which exists, so nothing is made and nothing recorded.
    EXPECT_TRUE(installer->makeDirectories("/file-under-the-root", "PROGRAM"));
    EXPECT_TRUE(entries().empty());
}

TEST_F(FileInstall, PlantedLinksAndTheRootAreRefused) {
    makeFile("dist/PROGRAM/sub/file.txt", "new");
    makeFile("outside/file.txt", "outside");
    std::filesystem::create_directories(path("opt"));
    // A link where the group's subfolder belongs would carry the copy outside.
    ASSERT_EQ(symlink(path("outside").c_str(), path("opt/sub").c_str()), 0);
    const std::string message =
        messageOf([&] { installer->installGroup("PROGRAM", *tree("PROGRAM"), path("opt").c_str()); });
    // The message names the file being installed and the link in its way.
    EXPECT_EQ(message, "Error creating " + folder +
                           "/dist/PROGRAM/sub/file.txt: Symbolic link refused: " + folder + "/opt/sub");
    EXPECT_EQ(read("outside/file.txt"), "outside");

    std::filesystem::remove(path("opt/sub"));
    makeFile("dist/PROGRAM/top.txt", "top");
    // This time the link stands in place of a file the group installs.
    ASSERT_EQ(symlink(path("outside/file.txt").c_str(), path("opt/top.txt").c_str()), 0);
    EXPECT_NE(messageOf([&] {
                  installer->installGroup("PROGRAM", *tree("PROGRAM"), path("opt").c_str());
              }).find("Symbolic link refused"),
              std::string::npos);
    EXPECT_EQ(read("outside/file.txt"), "outside");
    // An empty destination and the root are refused like in deleteTree.
    for (const char* root : {"", "/"})
        EXPECT_EQ(messageOf([&] {
                      installer->installGroup("PROGRAM", *tree("PROGRAM"), root);
                  }).rfind("No folder to install into", 0),
                  0u);
}

TEST_F(FileInstall, AReplacedFileKeepsItsOwnerGroupModeAndAcl) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file another owner needs root";
    makeFile("dist/PROGRAM/notes.txt", "new");
    makeFile("opt/notes.txt", "old");
    // Owner and group differ from the installer's, so a replacement that made a new file would
    // show it.
    ASSERT_EQ(chown(path("opt/notes.txt").c_str(), 1234, 5678), 0);
    ASSERT_EQ(chmod(path("opt/notes.txt").c_str(), 0604), 0);
    // owner rw-, user 4242 r--, group ---, mask r--, other r--
    const struct {
        uint16_t tag, perm;
        uint32_t id;
    } acl[] = {{0x01, 6, ~0u}, {0x02, 4, 4242}, {0x04, 0, ~0u}, {0x10, 4, ~0u}, {0x20, 4, ~0u}};
    std::string bytes("\x02\0\0\0", 4);
    bytes.append(reinterpret_cast<const char*>(acl), sizeof acl);
    // Some temporary folders' file systems keep no ACLs; the test is skipped there.
    if (setxattr(path("opt/notes.txt").c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0) !=
        0)
        GTEST_SKIP() << "the temporary folder's file system keeps no ACLs";
    const os::FileSecurity before(path("opt/notes.txt").c_str());

    installer->installFile(true, "notes.txt", "PROGRAM", path("dist/PROGRAM").c_str(), path("opt").c_str());
    EXPECT_EQ(modeOf(entries(), "@/opt/notes.txt"), "update");
    EXPECT_EQ(fileBytes(path("opt/notes.txt")), "new");
    const os::FileSecurity after(path("opt/notes.txt").c_str());
    EXPECT_EQ(after.owner(), 1234u);
    EXPECT_EQ(after.group(), 5678u);
    // The mode and ACL read after the replacement equal those before.
    EXPECT_EQ(after.mode(), before.mode());
    EXPECT_EQ(after.acl(), before.acl());
}

TEST_F(FileInstall, WhatAnInterruptedRunLeftIsClearedAndRecorded) {
    makeFile("dist/PROGRAM/a.txt", "a");
    makeFile("dist/PROGRAM/sub/b.txt", "b");
    // The interrupted run made the folders and files, and was killed while copying b.txt once more.
    makeFile("opt/App/a.txt", "a");
    makeFile("opt/App/sub/b.txt", "b");
    const struct {
        const char* name;
        // Only a name made of a distribution file of the group, ".setup-" and six characters is
        // taken as the remains of a copy; a shorter suffix, another file's name or anything after
        // the six characters stay.
        bool removed;
    } cases[] = {{"opt/App/sub/b.txt.setup-Ab3xYz", true},
                 {"opt/App/a.txt.setup-000000", true},
                 {"opt/App/sub/b.txt.setup-short", false},
                 {"opt/App/sub/other.txt.setup-Ab3xYz", false},
                 {"opt/App/sub/b.txt.setup-Ab3xYz.more", false}};
    // Each remains file gets the same content.
    for (const auto& c : cases)
        write(c.name, "partial");
    // Every file is present with the same content, so nothing is copied, but the remains are still
    // cleared.
    EXPECT_EQ(installer->installGroup("PROGRAM", *tree("PROGRAM"), path("opt/App").c_str()), 0);
    for (const auto& c : cases)
        EXPECT_EQ(std::filesystem::exists(path(c.name)), !c.removed) << c.name;
    EXPECT_EQ(entries(), (std::vector<std::string>{
                             "file destination=@/opt/App/a.txt fileMode=skipped source=PROGRAM",
                             "directory path=@/opt/App/sub source=PROGRAM",
                             "file destination=@/opt/App/sub/b.txt fileMode=skipped source=PROGRAM",
                         }));
    // A second group into the same folders records none of them twice.
    EXPECT_EQ(installer->installGroup("PROGRAM", *tree("PROGRAM"), path("opt/App").c_str()), 0);
    const std::vector<std::string> recorded = entries();
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), "directory path=@/opt/App/sub source=PROGRAM"), 1);
}
