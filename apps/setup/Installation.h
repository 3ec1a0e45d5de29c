#pragma once
// One installation from a distribution folder: the start-up that reads the
// description and proposes the four paths, and the run that installs the file
// groups, the database engine and the data, the menu entries, and finishes.
// The dialog (Installermain) shows it; the run asks and tells through message boxes.

#include "apps/setup/Fileinstall.h"
#include "apps/setup/Setupdescription.h"
#include "apps/setup/Setuplog.h"
#include "apps/setup/Setupmanifest.h"

#include "core/dirlist.h"
#include "core/strings.h"
#include "platform/os/sharedfolder.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Texts of the installer that more than one unit shows.
namespace setuptext {
inline constexpr const char* error = "Error";
inline constexpr const char* install = "Install";
inline constexpr const char* noPermission = "You do not have permissions, to install.";
} // namespace setuptext

class ServerDatabases;

struct ProposedPaths {
    vesk::STRING destination;
    vesk::STRING engineFolder;
    vesk::STRING dataFolder;
    vesk::STRING startMenu;
};

// A program the run found among the icons, with the folder it starts in.
struct MenuProgram {
    vesk::STRING path;
    vesk::STRING folder;
};

class Installation {
public:
    // distributionFolder holds setup.xml (the folder of the running installer).
    explicit Installation(const vesk::STRING& distributionFolder);

    // Reads the description and the distribution's listings. Raises
    // StartupStop with its text for a description that lacks a required part,
    // and the reading or number error for one that cannot be read.
    void readSetup();
    // The proposed paths. Raises StartupStop with text 101 when the machine store cannot be written.
    ProposedPaths propose();

    bool installsEngine() const { return installEngine; }
    bool installsData() const { return installData; }
    const AppInfo& appInfo() const { return info; }

    // The paths of the run, each without a trailing separator (see pathOfEdit).
    ProposedPaths paths;

    // Raises SetupError with text 101 and the folder when one of the run's
    // folders could not be made or written; nothing is made to find out.
    void checkWriteRights() const;

    // The run: asks first, and changes nothing when the answer is not Yes.
    // Errors of a step end it, raised to the caller, with the manifest not
    // written. True when it ran to its end.
    bool run();

    // The folder of a path variable for this application; empty when none.
    vesk::STRING resolveDestination(const vesk::STRING& variable) const;
    vesk::STRING productRegistryKey() const;
    vesk::STRING defaultDataPath() const;

    // Status line and progress bar; each may be empty.
    SetupProgress progress;
    std::function<void(int)> setProgressMaximum;
    // Brings the dialog to the front before the final question.
    std::function<void()> toFront;
    // Starts a program and waits for its end (the exit status), or starts it
    // without waiting; by default as the user who invoked the installer.
    std::function<int(const std::vector<vesk::STRING>&)> runAndWait;
    std::function<void(const std::vector<vesk::STRING>&)> start;

    // The engine's key values and the database (Bdeinstall).
    void installBDE(int largestGroupResult);
    bool installDatabase();

private:
    void installGroups();
    void installMenu(MenuProgram& mainProgram, MenuProgram& tool);
    void deleteLeftovers();
    void writeManifest();
    void finish(bool versionChanged, const MenuProgram& mainProgram, const MenuProgram& tool);
    bool deletable(const vesk::STRING& path) const;
    void moveOldData(const vesk::STRING& oldDataPath, const vesk::STRING& oldBackupPath);
    // Gives the data folder to the club's group; as root the group is made first.
    void shareData(const vesk::STRING& folder);
    bool holdsOnlyDistributedData(const vesk::STRING& folder) const;
    // A lock file or log of a database beside it, no data of its own.
    bool isSideFile(const vesk::STRING& path) const;
    // Whether the backup folder was refilled (it is not when it is or holds the data folder).
    bool refillBackup(const vesk::STRING& backupDataPath, const vesk::STRING& dataPath,
                      const vesk::STRING& stamp);
    void stopWhileATillHoldsOldData() const;
    // The old-data folder of an upgrade that a run began and the tool has not finished; empty when none.
    vesk::STRING unfinishedUpgrade(const vesk::STRING& dataFolder) const;
    void resumeUpgrade(const vesk::STRING& dataFolder, const vesk::STRING& old, const vesk::STRING& stamp);
    void reportUnfinished(const vesk::STRING& old);
    // Removes the entries of the folder whose names begin with prefix: empty folders, or files.
    void removeLeftovers(const vesk::STRING& folder, const std::string& prefix, bool folders);
    // The databases an earlier run set aside as unused, removed once the tool has upgraded the data in place.
    void removeUnusedData(bool onServer, const vesk::STRING& dataFolder);
    // A server alias: its old database renamed and named by the "_OLD" alias, a new one made in its place.
    void moveServerData(const vesk::STRING& stamp);
    // The old database ("host:port/name") of an upgrade on the server that the tool has not
    // finished; empty when none.
    vesk::STRING unfinishedServerUpgrade() const;
    void resumeServerUpgrade(const vesk::STRING& old, const vesk::STRING& stamp);
    void renameServerDatabase(ServerDatabases& server, const vesk::STRING& name, const vesk::STRING& newName);
    void createServerDatabase(ServerDatabases& server);
    // What the question must be preceded by: where the data stay when the run does not use the chosen folder.
    std::vector<vesk::STRING> dataNotices() const;
    // The data and backup folders of the run, those of the aliases included.
    std::vector<vesk::STRING> dataFolders() const;
    // Whether the name is one the installation or the programs use in a data folder.
    bool ownDataEntry(const std::string& name, bool folder) const;
    // Raises SetupError when a data or backup folder is reached through a symbolic
    // link, or holds an entry that no installation makes (see os::refuseForeignEntries).
    void refuseForeignData() const;
    // Closes the data folders to the club's group for the run, then checks them again.
    void lockData();
    void showStatus(const vesk::STRING& text) const;
    // What failed once the files were in place: logged now, shown before the final message.
    void warn(const vesk::STRING& text);
    void showWarnings();

    vesk::STRING distribution;
    SetupDescription description;
    std::unique_ptr<Manifest> manifest;
    AppInfo info;
    GroupMap groups;
    vesk::DirectoryList bdeListing;
    vesk::DirectoryList dataListing;
    vesk::DirectoryList uninstallListing;
    bool installData = true;
    bool installEngine = true;
    bool engineInstalled = false;
    vesk::STRING startMenuGroup;
    vesk::os::FolderLock dataLock;

    // Per run.
    SetupLog log;
    std::unique_ptr<FileInstaller> files;
    std::vector<vesk::STRING> targets;
    int largestResult = 0;
    std::vector<vesk::STRING> warnings;
    // What the final message tells besides the installation itself.
    std::vector<vesk::STRING> notices;
};

// The edit's text with one trailing separator removed.
vesk::STRING pathOfEdit(const vesk::STRING& text);
