// The database engine's key values, the aliases and the data of an installation.

#include "apps/setup/Installation.h"

#include "apps/common/Config.h"

#include "core/datetime.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/numbers.h"
#include "platform/db/aliases.h"
#include "platform/db/tilllock.h"
#include "platform/os/invokinguser.h"
#include "platform/os/machinestore.h"
#include "platform/ui/messagebox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

using namespace vesk;

namespace {

constexpr const char* standardDriver = "STANDARD";

// The engine works when it knows where its aliases are kept.
bool engineAvailable() {
    return !db::aliases::configFile().isEmpty();
}

void addAlias(const STRING& alias, const STRING& folder) {
    try {
        db::ParamList params;
        params.setValue("PATH", folder);
        db::aliases::add(alias, standardDriver, params);
    } catch (const LibraryException&) {
        ui::messageBox("Failed to create alias", setuptext::error, ui::MessageIcon::Error);
    }
}

// "dd_mm_yyyy_hh_nn_ss" of local time now.
STRING stampNow() {
    const DateTime local(Clock::now().secondsSince1970() + currentUtcOffset());
    char text[32];
    std::snprintf(text, sizeof text, "%02d_%02d_%04d_%02d_%02d_%02d", local.getDate().getDay(),
                  local.getDate().getMonth(), local.getDate().getYear(), local.getTime().getHour(),
                  local.getTime().getMinute(), local.getTime().getSecond());
    return STRING(text);
}

void setPath(const STRING& alias, const STRING& folder) {
    ArrayOfStrings lines;
    lines[0] = "PATH=" + folder;
    db::aliases::modify(alias, lines);
}

bool isStandard(const STRING& alias) {
    return db::aliases::driverName(alias).compareCI(standardDriver) == 0;
}

} // namespace

void Installation::installBDE(int largestGroupResult) {
    const STRING engineFolder = paths.engineFolder;
    showStatus("Configuring BDE");
    const int engineResult = files->installGroup(setupword::bde, bdeListing, engineFolder);
    os::MachineKey key;
    if (!key.openKey(db::aliases::engineKey, true)) return;
    key.writeString("DLLPATH", engineFolder);
    const std::pair<const char*, STRING> defaults[] = {
        {"CONFIGFILE01", engineFolder + "/IDAPI32.CFG"}, {"RESOURCE", description.resource}, {"SAVECONFIG", "WIN32"}};
    for (const auto& [name, value] : defaults)
        if (!key.valueExists(name)) key.writeString(name, value);
    if (largestGroupResult == 1) {
        int count = 0;
        try {
            count = key.readString("UseCount").toNumberOrZero<int>(10);
        } catch (const LibraryException&) {
        }
        key.writeString("UseCount", decimalText(count + 1));
    } else if (!key.valueExists("UseCount")) {
        key.writeString("UseCount", "1");
    }
    key.closeKey();
    if (engineResult == 0) return;
    try {
        os::importRegistryFile(distribution + "/BDE/registry/bde.reg");
    } catch (const LibraryException& e) {
        SETUP_LOG(log, STRING(": ") + e.what());
    }
}

void Installation::stopWhileATillHoldsOldData() const {
    const STRING& alias = description.aliasName;
    if (!installData || !engineAvailable() || !db::aliases::exists(alias) || !isStandard(alias)) return;
    int installed = 0;
    try {
        TConfigDataModule store;
        installed = store.readDbVersion(alias);
    } catch (const LibraryException&) {
        return; // the run reports it where it needs the version
    }
    if (installed != description.dbVersion && db::tillLockHeld(alias))
        throw SetupError("A till is running on the database " + db::aliases::title(alias) +
                         ": end it, then install again.");
}

void Installation::moveOldData(const STRING& oldDataPath, const STRING& oldBackupPath) {
    if (db::tillLockHeld(description.aliasName))
        throw SetupError("A till is running on the database " + db::aliases::title(description.aliasName) +
                         ": end it, then install again.");
    DirectoryList listing;
    readDirectory(listing, oldDataPath, STRING());
    for (const DirectoryEntry& entry : listing) {
        if (entry.isDirectory) continue;
        const STRING from = oldDataPath + "/" + entry.fileName, to = oldBackupPath + "/" + entry.fileName;
        SETUP_LOG(log, ": Rename " + from + " to " + to);
        renameFile(from, to);
        SETUP_LOG(log, ": Renameed " + from + " to " + to);
    }
}

void Installation::giveToInvokingUser(const STRING& folder) const {
    const std::optional<os::InvokingUser> user = os::invokingUser();
    if (!user || folder.isEmpty()) return;
    DirectoryList listing;
    readDirectory(listing, folder, STRING());
    lchown(systemName(folder).c_str(), user->uid, user->gid);
    for (const DirectoryEntry& entry : listing)
        if (entry.fileName != "." && entry.fileName != "..")
            lchown(systemName(folder + "/" + entry.fileName).c_str(), user->uid, user->gid);
}

bool Installation::installDatabase() {
    const STRING stamp = stampNow();
    const STRING& alias = description.aliasName;
    const STRING oldAlias = alias + "_OLD", backupAlias = alias + "_BACKUP";
    const STRING newDataPath = paths.dataFolder;
    STRING oldDataPath, backupDataPath;
    SETUP_LOG(log, ": Installing database");
    SETUP_LOG(log, ": newDataPath=" + newDataPath);

    if (!engineAvailable()) {
        ui::messageBox("Failed to init BDE", setuptext::error, ui::MessageIcon::Error);
    } else {
        if (db::aliases::exists(alias)) {
            oldDataPath = db::aliases::describe(alias).physicalPath;
            SETUP_LOG(log, ": oldDataPath=" + oldDataPath);
        } else {
            addAlias(alias, newDataPath);
        }
        if (db::aliases::exists(backupAlias)) {
            backupDataPath = db::aliases::describe(backupAlias).physicalPath;
            SETUP_LOG(log, ": backupDataPath=" + backupDataPath);
        } else {
            backupDataPath = newDataPath + "/backup";
            addAlias(backupAlias, backupDataPath);
        }
    }

    bool versionChanged = false;
    if (!oldDataPath.isEmpty()) {
        TConfigDataModule store;
        const int installedVersion = store.readDbVersion(alias);
        SETUP_LOG(log, ": oldDbVersion=" + decimalText(installedVersion));
        SETUP_LOG(log, ": m_dbVersion=" + decimalText(description.dbVersion));
        if (installedVersion != description.dbVersion) {
            versionChanged = true;
            if (!isStandard(alias)) {
                // A server database is no folder of files: the upgrade tool works on it as it is.
                SETUP_LOG(log, ": " + db::aliases::title(alias) + " is left as it is");
            } else {
                const db::ParamList params = db::aliases::params(alias);
                if (db::aliases::exists(oldAlias)) db::aliases::remove(oldAlias);
                db::aliases::add(oldAlias, db::aliases::driverName(alias), params, false);
                if (oldDataPath == newDataPath) {
                    const STRING oldBackupPath = oldDataPath + "/old_" + stamp;
                    SETUP_LOG(log, ": oldBackupPath=" + oldBackupPath);
                    mkdir(systemName(oldBackupPath).c_str(), 0755);
                    setPath(oldAlias, oldBackupPath);
                    db::aliases::save();
                    moveOldData(oldDataPath, oldBackupPath);
                } else {
                    // The old data stay where they are, under the old alias; the alias follows the new folder.
                    setPath(alias, newDataPath);
                    db::aliases::save();
                }
                files->installGroup(setupword::data, dataListing, newDataPath);
            }
        }
    } else {
        files->installGroup(setupword::data, dataListing, newDataPath);
    }
    giveToInvokingUser(newDataPath);

    // The backup folder is refilled with the distribution's data; never the data folder itself or one above it.
    if (!backupDataPath.isEmpty() && backupDataPath != newDataPath &&
        !newDataPath.beginsWith((backupDataPath + "/").c_str())) {
        deleteTree(backupDataPath);
        files->installGroup(setupword::data, dataListing, backupDataPath);
        giveToInvokingUser(backupDataPath);
    }
    SETUP_LOG(log, ": Database installed");
    return versionChanged;
}
