// The database engine's key values, the aliases and the data of an installation.

#include "apps/setup/Installation.h"

#include "apps/common/Config.h"
#include "apps/setup/Serverdatabase.h"

#include "core/datetime.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/numbers.h"
#include "dbtools/schema/schema.h"
#include "platform/db/aliases.h"
#include "platform/db/driver.h"
#include "platform/db/session.h"
#include "platform/db/tilllock.h"
#include "platform/os/invokinguser.h"
#include "platform/os/machinestore.h"
#include "platform/os/openfolder.h"
#include "platform/os/sharedfolder.h"
#include "platform/ui/messagebox.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace vesk;

namespace {

// The driver of an alias whose database is a file in a folder; isStandard compares with it without
// regard to case.
constexpr const char* standardDriver = "STANDARD";

// The files a database keeps beside it: its lock files and its logs.
constexpr const char* sideFiles[] = {".lock", ".till", "-journal", "-wal", "-shm"};

// The engine works when it knows where its aliases are kept.
bool engineAvailable() {
    // An empty name for the config file is taken to mean that the engine cannot be used, and every
    // step that needs aliases is then skipped.
    return !db::aliases::configFile().isEmpty();
}

// A failure is shown in a message box and not thrown, so the run goes on; later lookups then find
// no such alias.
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
    // Local time is built by adding the current UTC offset to the seconds since 1970. The stamp
    // has only digits and underscores, so it fits into folder names and database names.
    const DateTime local(Clock::now().secondsSince1970() + currentUtcOffset());
    char text[32];
    // Six numbers in 19 characters, plus the terminating NUL, fit the 32 bytes for any four-digit
    // year.
    std::snprintf(text, sizeof text, "%02d_%02d_%04d_%02d_%02d_%02d", local.getDate().getDay(),
                  local.getDate().getMonth(), local.getDate().getYear(), local.getTime().getHour(),
                  local.getTime().getMinute(), local.getTime().getSecond());
    return STRING(text);
}

void setPath(const STRING& alias, const STRING& folder) {
    ArrayOfStrings lines;
    // A single line, so only PATH is set for the alias.
    lines[0] = "PATH=" + folder;
    db::aliases::modify(alias, lines);
}

bool isStandard(const STRING& alias) {
    // compareCI compares without regard to case, so the driver name matches in any case.
    return db::aliases::driverName(alias).compareCI(standardDriver) == 0;
}

constexpr const char* databaseNameParam = "DATABASE NAME";

STRING serverDatabaseName(const STRING& alias) {
    return db::aliases::params(alias).value(databaseNameParam);
}

// The old database that the tool's upgrade last copied into the alias's database; empty when none.
STRING upgradedFrom(const STRING& alias) {
    // Opens the alias's own database only to read the entry; callers catch the LibraryException
    // that a failing open or read throws. The store is detached before the local database goes out
    // of scope.
    db::Database database;
    database.setDatabaseName(alias);
    database.setAliasName(alias);
    database.open();
    TConfigDataModule store;
    store.setDatabase(&database);
    const STRING old = store.getString(upgradedFromEntry, STRING());
    store.setDatabase(nullptr);
    return old;
}

// The file named in an SQLite URI: "%", "?" and "#" escaped.
std::string sqliteUri(const STRING& file) {
    // '%', '?' and '#' become "%25", "%3F" and "%23", since in a URI they would start an escape,
    // the query or the fragment; for example "a?b" gives "file:a%3Fb?immutable=1".
    std::string uri = "file:";
    for (const char c : std::string(systemName(file).c_str())) {
        if (c == '%' || c == '?' || c == '#') {
            char escaped[4];
            // Four bytes hold '%', two hex digits and the terminating NUL.
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            uri += escaped;
        } else {
            uri += c;
        }
    }
    // immutable=1 tells SQLite that the file does not change, so it takes no locks and makes no
    // journal or WAL file beside it.
    return uri + "?immutable=1";
}

// Every table of the database with its rows, each row as text, sorted; nothing
// when the file is no database that reads. Read as an unchanging file: nothing
// is made beside it.
std::optional<std::map<std::string, std::vector<std::string>>> tableRows(const STRING& file) {
    sqlite3* database = nullptr;
    // SQLITE_OPEN_URI makes SQLite parse the name as the URI built above. sqlite3_open_v2 can hand
    // back a handle even when it fails, and sqlite3_close releases it; a null handle is harmless
    // to close.
    if (sqlite3_open_v2(sqliteUri(file).c_str(), &database, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(database);
        return std::nullopt;
    }
    std::map<std::string, std::vector<std::string>> tables;
    // Cleared by any statement that fails to prepare or to finish. The result is checked only
    // after the database has been closed.
    bool read = true;
    // Runs one statement and calls row for each result row. Only SQLITE_DONE as the final step
    // counts as read to the end.
    auto each = [&](const std::string& sql, const std::function<void(sqlite3_stmt*)>& row) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(database, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            read = false;
            return;
        }
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
            row(statement);
        if (rc != SQLITE_DONE) read = false;
        sqlite3_finalize(statement);
    };
    std::vector<std::string> names;
    // Every table of the schema is listed, including the ones SQLite makes itself, such as
    // sqlite_sequence, when they are there.
    each("select name from sqlite_master where type = 'table'", [&](sqlite3_stmt* statement) {
        names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    });
    for (const std::string& name : names) {
        std::vector<std::string>& rows = tables[name];
        // The name is quoted as an identifier, with each inner double quote doubled: my"t becomes
        // "my""t", and the statement adds the closing quote.
        std::string quoted = "\"";
        for (const char c : name)
            quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        each("select * from " + quoted + "\"", [&](sqlite3_stmt* statement) {
            std::string text;
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                // Each value is written as its type code, ':', its text and the separator 0x1F.
                // The type code keeps apart the integer 1 (type 1) from the text '1' (type 3), and
                // NULL (type 5) from the empty text.
                const int type = sqlite3_column_type(statement, column);
                const unsigned char* value = sqlite3_column_text(statement, column);
                text += std::to_string(type) + ":" +
                        (value ? std::string(reinterpret_cast<const char*>(value),
                                             size_t(sqlite3_column_bytes(statement, column)))
                               : std::string()) +
                        "\x1f";
            }
            rows.push_back(text);
        });
        // Sorted, so the order in which rows are stored does not affect the comparison.
        std::sort(rows.begin(), rows.end());
    }
    sqlite3_close(database);
    // A file with no tables counts as no database, so two empty or unreadable files never compare
    // equal.
    if (!read || names.empty()) return std::nullopt;
    return tables;
}

// Whether both files are databases with the same tables and rows.
bool sameDatabaseContent(const STRING& shipped, const STRING& held) {
    const auto shippedRows = tableRows(shipped);
    // The shipped file must read; a held file that does not read gives nothing, which never equals
    // a map.
    return shippedRows && shippedRows == tableRows(held);
}

} // namespace

// Defaults are written only where a value is missing, so values already set stay. A key that
// cannot be opened ends the method silently, after the files were installed but before anything is
// written.
void Installation::installBDE(int largestGroupResult) {
    const STRING engineFolder = paths.engineFolder;
    showStatus("Configuring BDE");
    const int engineResult = files->installGroup(setupword::bde, bdeListing, engineFolder);
    os::MachineKey key;
    if (!key.openKey(db::aliases::engineKey, true)) return;
    key.writeString("DLLPATH", engineFolder);
    const std::pair<const char*, STRING> defaults[] = {{"CONFIGFILE01", engineFolder + "/IDAPI32.CFG"},
                                                       {"RESOURCE", description.resource},
                                                       {"SAVECONFIG", "WIN32"}};
    for (const auto& [name, value] : defaults)
        if (!key.valueExists(name)) key.writeString(name, value);
    if (largestGroupResult == 1) {
        int count = 0;
        try {
            // A count that cannot be read counts as 0, and text that is no number also gives 0;
            // "3" becomes "4", and a missing value becomes "1".
            count = key.readString("UseCount").toNumberOrZero<int>(10);
        } catch (const LibraryException&) {
        }
        key.writeString("UseCount", decimal(count + 1));
    } else if (!key.valueExists("UseCount")) {
        key.writeString("UseCount", "1");
    }
    key.closeKey();
    // The registry file is imported only when installGroup returned a value other than 0; a
    // failing import is logged and does not stop the run.
    if (engineResult == 0) return;
    try {
        os::importRegistryFile(distribution + "/BDE/registry/bde.reg");
    } catch (const LibraryException& e) {
        SETUP_LOG(log, STRING(": ") + e.what());
    }
}

// Only a local database with a readable version is checked. Equal versions leave the data in
// place, so a running till is no problem then. With differing versions the upgrade moves the data,
// so the run is stopped before anything is written.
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

// Mirrors the choice in installDatabase: a server alias keeps its data on the server, and a local
// database at this installation's version stays in its own folder rather than moving to the new
// one.
std::vector<STRING> Installation::dataNotices() const {
    const STRING& alias = description.aliasName;
    if (!installData || !engineAvailable() || !db::aliases::exists(alias)) return {};
    if (!isStandard(alias))
        return {"The data of " + db::aliases::title(alias) + " stay on the server; the data folder " +
                paths.dataFolder + " holds only the backup."};
    const STRING installed = db::aliases::describe(alias).physicalPath;
    if (installed == paths.dataFolder) return {};
    try {
        TConfigDataModule store;
        if (store.readDbVersion(alias) != description.dbVersion) return {};
    } catch (const LibraryException&) {
        return {};
    }
    return {"The data folder stays " + installed +
            ": its database has the version of this installation, so " + paths.dataFolder + " is not used."};
}

// Finds old data that an earlier, unfinished run moved aside: a local "_OLD" alias whose folder is
// "<dataFolder>/old_..." (as installDatabase names it), with a database file in it. Nothing is
// returned when the old database already has the current version, when the tool has already copied
// it into the current database, or when a read fails.
STRING Installation::unfinishedUpgrade(const STRING& dataFolder) const {
    const STRING& alias = description.aliasName;
    const STRING oldAlias = alias + "_OLD";
    if (!db::aliases::exists(oldAlias) || !isStandard(oldAlias)) return {};
    const STRING old = db::aliases::describe(oldAlias).physicalPath;
    if (!old.beginsWith((dataFolder + "/old_").c_str()) || exists(db::sqliteDatabaseFile(old)) != 1)
        return {};
    try {
        TConfigDataModule store;
        if (store.readDbVersion(oldAlias) == description.dbVersion) return {};
        if (exists(db::sqliteDatabaseFile(dataFolder)) == 1 && upgradedFrom(alias) == old) return {};
    } catch (const LibraryException&) {
        return {};
    }
    return old;
}

// A version that cannot be read stays -1 and so never matches. An aside name that already exists,
// or a rename that fails, stops the run before the distribution's data are installed over it. The
// ".unused_" files are deleted later by removeUnusedData.
void Installation::resumeUpgrade(const STRING& dataFolder, const STRING& old, const STRING& stamp) {
    reportUnfinished(old);
    const STRING database = db::sqliteDatabaseFile(dataFolder);
    if (exists(database) == 1) {
        int version = -1;
        try {
            TConfigDataModule store;
            version = store.readDbVersion(description.aliasName);
        } catch (const LibraryException&) {
        }
        // Not the distribution's database (an empty one, or one the move left half): kept aside.
        if (version != description.dbVersion) {
            const STRING aside = database + ".unused_" + stamp;
            SETUP_LOG(log, ": Rename " + database + " to " + aside);
            if (exists(aside) != 0 || renameFile(database, aside) != 0)
                throw SetupError("Error creating " + aside);
            SETUP_LOG(log, ": Renameed " + database + " to " + aside);
        }
    }
    files->installGroup(setupword::data, dataListing, dataFolder);
}

// Each detected upgrade is both logged and shown to the user.
void Installation::reportUnfinished(const STRING& old) {
    SETUP_LOG(log, ": Unfinished upgrade found, the old data are in " + old);
    notices.push_back("An upgrade begun earlier is finished now; the old data are in " + old + ".");
}

// The server form of unfinishedUpgrade. The "_OLD" alias must use the same driver, host and port,
// and its database name must start with the current name plus "_old_", as moveServerData names it.
// The old alias's physical path is what upgradedFrom is compared with.
STRING Installation::unfinishedServerUpgrade() const {
    const STRING& alias = description.aliasName;
    const STRING oldAlias = alias + "_OLD";
    if (!db::aliases::exists(oldAlias) ||
        db::aliases::driverName(oldAlias).compareCI(db::aliases::driverName(alias)) != 0)
        return {};
    const db::ParamList main = db::aliases::params(alias), old = db::aliases::params(oldAlias);
    if (old.value("HOST") != main.value("HOST") || old.value("PORT") != main.value("PORT") ||
        !old.value(databaseNameParam).beginsWith((main.value(databaseNameParam) + "_old_").c_str()))
        return {};
    ServerDatabases server(alias);
    if (!server.exists(old.value(databaseNameParam))) return {};
    const STRING source = db::aliases::describe(oldAlias).physicalPath;
    try {
        TConfigDataModule store;
        if (store.readDbVersion(oldAlias) == description.dbVersion) return {};
        if (server.exists(main.value(databaseNameParam)) && upgradedFrom(alias) == source) return {};
    } catch (const LibraryException&) {
        return {};
    }
    return source;
}

// A database already at the distribution's version is kept as it is. Any other one is renamed with
// "_unused_<stamp>" and replaced with a new one, and removeUnusedData drops the renamed one later.
void Installation::resumeServerUpgrade(const STRING& old, const STRING& stamp) {
    reportUnfinished(old);
    const STRING& alias = description.aliasName;
    const STRING name = serverDatabaseName(alias);
    ServerDatabases server(alias);
    if (server.exists(name)) {
        int version = -1;
        try {
            TConfigDataModule store;
            version = store.readDbVersion(alias);
        } catch (const LibraryException&) {
        }
        if (version == description.dbVersion) return;
        // Not the distribution's database (an empty one, or one a killed run left without tables): kept
        // aside.
        renameServerDatabase(server, name, name + "_unused_" + stamp);
    }
    createServerDatabase(server);
}

// Logged before and after the rename, so the log shows whether a killed run finished it.
void Installation::renameServerDatabase(ServerDatabases& server, const STRING& name, const STRING& newName) {
    showStatus("Renaming the database " + name);
    SETUP_LOG(log, ": Rename database " + name + " to " + newName);
    server.rename(name, newName);
    SETUP_LOG(log, ": Renameed database " + name + " to " + newName);
}

// The new database of the alias: the tables of the distribution's schema file and its version.
void Installation::createServerDatabase(ServerDatabases& server) {
    // The schema file is named after the alias. The version is set on the schema, so readDbVersion
    // finds this installation's version in the new database.
    const STRING& alias = description.aliasName;
    const STRING name = serverDatabaseName(alias);
    showStatus("Creating the database " + name);
    SETUP_LOG(log, ": Creating database " + name);
    server.create(name);
    showStatus("Creating the tables of " + name);
    vcl::DatabaseSchema schema;
    schema.readSchemaFile(distribution + "/" + setupword::program + "/" + alias + ".XML");
    schema.dbVersion = description.dbVersion;
    schema.createDatabase(vcl::DBconnector{alias, "", ""},
                          vcl::getDriverKind(db::aliases::driverName(alias)));
    SETUP_LOG(log, ": Created database " + name);
}

// The old database keeps its data under a new name, which the "_OLD" alias names.
void Installation::moveServerData(const STRING& stamp) {
    // With stamp S, the database NAME becomes NAME_old_S. A rename that fails removes the "_OLD"
    // alias again and saves that, so unfinishedServerUpgrade does not take the untouched database
    // for moved data.
    const STRING& alias = description.aliasName;
    const STRING oldAlias = alias + "_OLD";
    if (db::tillLockHeld(alias))
        throw SetupError("A till is running on the database " + db::aliases::title(alias) +
                         ": end it, then install again.");
    const STRING name = serverDatabaseName(alias), oldName = name + "_old_" + stamp;
    SETUP_LOG(log, ": oldDatabase=" + oldName);
    ServerDatabases server(alias);
    ArrayOfStrings lines;
    lines[0] = STRING(databaseNameParam) + "=" + oldName;
    db::aliases::modify(oldAlias, lines);
    // Saved before the rename: a run killed after it finds the old data through the alias.
    db::aliases::save();
    try {
        renameServerDatabase(server, name, oldName);
    } catch (const LibraryException& e) {
        db::aliases::remove(oldAlias);
        db::aliases::save();
        SetupError error("The old database could not be renamed; nothing of it was changed");
        error.addErrorText(e.what());
        throw error;
    }
    createServerDatabase(server);
}

// The new data folder and its backup folder, plus the folder of each local alias (main, "_BACKUP"
// and "_OLD") that exists.
std::vector<STRING> Installation::dataFolders() const {
    std::vector<STRING> folders = {paths.dataFolder, paths.dataFolder + "/backup"};
    for (const STRING& alias :
         {description.aliasName, description.aliasName + "_BACKUP", description.aliasName + "_OLD"})
        if (engineAvailable() && db::aliases::exists(alias) && isStandard(alias))
            folders.push_back(db::aliases::describe(alias).physicalPath);
    return folders;
}

// Folders: "backup", "old_..." and "backup_...", the names this run gives. Files: a shipped name,
// or a shipped name followed by ".unused_...", ".setup-..." or one of the side suffixes; for a
// shipped "x", "x-wal" and "x.unused_S" pass and "x.bak" does not.
bool Installation::ownDataEntry(const std::string& name, bool folder) const {
    if (folder) return name == "backup" || name.starts_with("old_") || name.starts_with("backup_");
    for (const DirectoryEntry& entry : dataListing) {
        if (entry.isDirectory) continue;
        const std::string shipped = systemName(entry.fileName).c_str();
        if (name == shipped) return true;
        if (!name.starts_with(shipped)) continue;
        const std::string rest = name.substr(shipped.size());
        if (rest.starts_with(".unused_") || rest.starts_with(".setup-")) return true;
        for (const char* side : sideFiles)
            if (rest == side) return true;
    }
    return false;
}

// The first failure in any folder ends the check, and is raised as a SetupError that carries the
// library's message.
void Installation::refuseForeignData() const {
    if (!installData) return;
    const os::OwnEntry own = [this](const std::string& name, bool folder) {
        return ownDataEntry(name, folder);
    };
    try {
        for (const STRING& folder : dataFolders()) {
            os::refuseLinksAlong(folder);
            os::refuseLinksIn(folder);
            os::refuseForeignEntries(folder, own);
        }
    } catch (const LibraryException& e) {
        SetupError error(
            "Nothing was installed: a data folder is reached through a symbolic link or holds what "
            "no installation makes");
        error.addErrorText(e.what());
        throw error;
    }
}

// Folders are checked before any lock is taken. When run as root, the locks name the user who
// called the installer as owner; installDatabase calls dataLock.restore at its end.
void Installation::lockData() {
    if (!installData) return;
    refuseForeignData();
    std::optional<uid_t> owner;
    // When not run as root, or when no invoking user is found, no owner is given.
    if (geteuid() == 0)
        if (const std::optional<os::InvokingUser> user = os::invokingUser()) owner = user->uid;
    const os::OwnEntry own = [this](const std::string& name, bool folder) {
        return ownDataEntry(name, folder);
    };
    for (const STRING& folder : dataFolders())
        dataLock.lock(folder, owner, own);
    // Again now that nobody but the installer can change them.
    refuseForeignData();
}

// Both folders are opened without following links, and renameat resolves each name relative to
// those opened folders, not by its path again. Subfolders are not moved. The first failure throws,
// and files moved before it stay in the backup folder.
void Installation::moveOldData(const STRING& oldDataPath, const STRING& oldBackupPath) {
    if (db::tillLockHeld(description.aliasName))
        throw SetupError("A till is running on the database " + db::aliases::title(description.aliasName) +
                         ": end it, then install again.");
    const os::Descriptor from = os::openFolderWithoutLinks(oldDataPath),
                         to = os::openFolderWithoutLinks(oldBackupPath);
    if (from.get() < 0) throw OpenReadError(oldDataPath);
    if (to.get() < 0) throw OpenReadError(oldBackupPath);
    DirectoryList listing;
    readDirectory(listing, oldDataPath, STRING());
    for (const DirectoryEntry& entry : listing) {
        if (entry.isDirectory) continue;
        const STRING fromPath = oldDataPath + "/" + entry.fileName,
                     toPath = oldBackupPath + "/" + entry.fileName;
        const std::string name = systemName(entry.fileName).c_str();
        showStatus("Moving " + fromPath);
        SETUP_LOG(log, ": Rename " + fromPath + " to " + toPath);
        if (renameat(from.get(), name.c_str(), to.get(), name.c_str()) != 0) throw WriteError(toPath);
        SETUP_LOG(log, ": Renameed " + fromPath + " to " + toPath);
    }
}

// When run as root, the folder goes to the club's group; the invoking user joins that group and
// becomes the owner. Otherwise both are left unset. ownDataEntry decides which entries count as
// the installation's own.
void Installation::shareData(const STRING& folder) {
    showStatus("Sharing " + folder);
    std::optional<uid_t> owner;
    std::optional<gid_t> group;
    if (geteuid() == 0) {
        const STRING name = os::clubGroupName();
        group = os::ensureGroup(name);
        if (const std::optional<os::InvokingUser> user = os::invokingUser()) {
            os::addUserToGroup(user->name, name);
            owner = user->uid;
        }
        SETUP_LOG(log, ": Data folder " + folder + " shared with the group " + name);
    }
    os::shareFolder(folder, owner, group,
                    [this](const std::string& name, bool isFolder) { return ownDataEntry(name, isFolder); });
}

// Whether the folder holds nothing but the distribution's data files with
// their shipped content: side files of a database (its lock files, an empty
// log) do not count, and a database is compared by its tables' rows, since a
// program that only opened it has changed its bytes.
bool Installation::holdsOnlyDistributedData(const STRING& folder) const {
    DirectoryList listing;
    readDirectory(listing, folder, STRING());
    for (const DirectoryEntry& entry : listing) {
        // readDirectory lists "." and ".." as well; they are skipped before the check for folders
        // below.
        if (entry.fileName == "." || entry.fileName == "..") continue;
        const STRING shipped = distribution + "/" + setupword::data + "/" + entry.fileName;
        const STRING held = folder + "/" + entry.fileName;
        // Any subfolder, such as an old_ or a backup_ folder, means the folder holds more than the
        // distribution.
        if (entry.isDirectory) return false;
        if (exists(shipped) != 1) {
            // A side file that is not shipped is allowed, but a "-wal" file only when it is empty:
            // a "x-wal" of 0 bytes passes, while one of 4096 bytes means the folder holds data of
            // its own.
            if (isSideFile(held) && (!entry.fileName.endsWith("-wal") || entry.size == 0)) continue;
            return false;
        }
        // Bytes are compared first, and the slower comparison of table rows runs only when the
        // bytes differ.
        if (readFileBytes(shipped) != readFileBytes(held) && !sameDatabaseContent(shipped, held))
            return false;
    }
    return true;
}

bool Installation::isSideFile(const STRING& path) const {
    // Takes the name after the last '/': for "/d/x-shm" the '/' is at 2 and the length is 8, so
    // the right 5 characters, "x-shm", are kept.
    const std::string name =
        systemName(path.rightString(int(path.strlen()) - path.searchCharBackward('/') - 1)).c_str();
    for (const DirectoryEntry& entry : dataListing)
        for (const char* side : sideFiles)
            if (!entry.isDirectory && name == std::string(systemName(entry.fileName).c_str()) + side)
                return true;
    return false;
}

// For the backup "/b" and the data folder "/b/d", the data folder begins with "/b/", so nothing is
// done. A backup holding anything but the distribution's files is renamed to "<backup>_<stamp>";
// for the default "…/backup" that gives a "backup_" folder, which ownDataEntry accepts. true means
// the caller must share the backup folder.
bool Installation::refillBackup(const STRING& backupDataPath, const STRING& dataPath, const STRING& stamp) {
    // Never the data folder itself or one above it.
    if (backupDataPath.isEmpty() || backupDataPath == dataPath ||
        dataPath.beginsWith((backupDataPath + "/").c_str()))
        return false;
    if (exists(backupDataPath) == 2 && !holdsOnlyDistributedData(backupDataPath)) {
        // A backup the club made is kept, like old data.
        const STRING aside = backupDataPath + "_" + stamp;
        SETUP_LOG(log, ": Rename " + backupDataPath + " to " + aside);
        if (exists(aside) != 0 || renameFile(backupDataPath, aside) != 0) {
            SetupError error("The earlier backup could not be moved aside; nothing of it was changed");
            error.addErrorText(backupDataPath);
            throw error;
        }
        SETUP_LOG(log, ": Renameed " + backupDataPath + " to " + aside);
        notices.push_back("The earlier backup is kept in " + aside + ".");
    }
    files->installGroup(setupword::data, dataListing, backupDataPath);
    return true;
}

void Installation::removeLeftovers(const STRING& folder, const std::string& prefix, bool folders) {
    // A folder that cannot be opened without links, or that is missing, is left alone.
    const os::Descriptor opened = os::openFolderWithoutLinks(folder);
    if (opened.get() < 0) return;
    DirectoryList listing;
    readDirectory(listing, folder, STRING());
    for (const DirectoryEntry& entry : listing) {
        const std::string name = systemName(entry.fileName).c_str();
        struct stat st {};
        // The kind is read relative to the opened folder, and only regular files, or only folders,
        // match the prefix.
        if (!name.starts_with(prefix) || !os::entryStatus(opened.get(), name, st) ||
            (folders ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)))
            continue;
        // A folder goes only when empty: what a killed move left before it moved a file.
        if (unlinkat(opened.get(), name.c_str(), folders ? AT_REMOVEDIR : 0) == 0)
            SETUP_LOG(log, ": Deleted " + folder + "/" + entry.fileName);
    }
}

// Leftovers are removed only when there is no "_OLD" alias, or when the tool has recorded its
// folder as the source of the current database; a failing read also keeps them.
void Installation::removeUnusedData(bool onServer, const STRING& dataFolder) {
    const STRING& alias = description.aliasName;
    const STRING oldAlias = alias + "_OLD";
    // Only once the tool has brought the old data into the database in place.
    try {
        if (db::aliases::exists(oldAlias) &&
            upgradedFrom(alias) != db::aliases::describe(oldAlias).physicalPath)
            return;
    } catch (const LibraryException&) {
        return;
    }
    if (!onServer) {
        const STRING database = db::sqliteDatabaseFile(dataFolder);
        // The prefix is the database file's own name plus ".unused_", which matches the names
        // resumeUpgrade gives.
        removeLeftovers(dataFolder,
                        std::string(systemName(database.rightString(int(database.strlen()) -
                                                                    database.searchCharBackward('/') - 1))
                                        .c_str()) +
                            ".unused_",
                        false);
        return;
    }
    const STRING name = serverDatabaseName(alias);
    ServerDatabases server(alias);
    // Drops every server database named "<name>_unused_...", as resumeServerUpgrade names them.
    for (const STRING& unused : server.namesBeginning(name + "_unused_")) {
        SETUP_LOG(log, ": Drop database " + unused);
        server.drop(unused);
        SETUP_LOG(log, ": Dropped database " + unused);
    }
}

bool Installation::installDatabase() {
    // One stamp for the whole run, so every name this run sets aside carries the same time.
    const STRING stamp = stampNow();
    const STRING& alias = description.aliasName;
    const STRING oldAlias = alias + "_OLD", backupAlias = alias + "_BACKUP";
    const STRING newDataPath = paths.dataFolder;
    STRING oldDataPath, backupDataPath;
    // The folder whose data the programs use after the run.
    STRING dataPath = newDataPath;
    SETUP_LOG(log, ": Installing database");
    SETUP_LOG(log, ": newDataPath=" + newDataPath);

    // Without the engine both paths stay empty, so the data go to the new folder and no backup is
    // refilled.
    if (!engineAvailable()) {
        ui::messageBox("Failed to init BDE", setuptext::error, ui::MessageIcon::Error);
    } else {
        if (db::aliases::exists(alias)) {
            oldDataPath = db::aliases::describe(alias).physicalPath;
            SETUP_LOG(log, ": oldDataPath=" + oldDataPath);
        } else {
            addAlias(alias, newDataPath);
        }
        // A backup on a server leaves backupDataPath empty, so refillBackup does nothing.
        if (db::aliases::exists(backupAlias) && !isStandard(backupAlias)) {
            // No folder to refill: the backup database is the tool's to fill.
            SETUP_LOG(log, ": " + db::aliases::title(backupAlias) + " stays on the server as it is");
        } else if (db::aliases::exists(backupAlias)) {
            backupDataPath = db::aliases::describe(backupAlias).physicalPath;
            SETUP_LOG(log, ": backupDataPath=" + backupDataPath);
        } else {
            backupDataPath = newDataPath + "/backup";
            addAlias(backupAlias, backupDataPath);
        }
    }

    bool versionChanged = false;
    // Only an alias that existed before and is not a local one means the data are on a server.
    const bool onServer = !oldDataPath.isEmpty() && !isStandard(alias);
    // The empty old_ folders left by a killed move are removed first, so they cannot be taken for
    // moved data.
    if (!oldDataPath.isEmpty() && !onServer) removeLeftovers(oldDataPath, "old_", true);
    const STRING unfinished = oldDataPath.isEmpty() ? STRING()
                              : onServer            ? unfinishedServerUpgrade()
                                                    : unfinishedUpgrade(oldDataPath);
    if (!unfinished.isEmpty()) {
        if (onServer) {
            resumeServerUpgrade(unfinished, stamp);
            // An empty dataPath means no folder of data is shared at the end.
            dataPath = STRING();
        } else {
            resumeUpgrade(oldDataPath, unfinished, stamp);
            dataPath = oldDataPath;
        }
        versionChanged = true;
    } else if (!oldDataPath.isEmpty()) {
        TConfigDataModule store;
        // Not caught here: a version that cannot be read ends installDatabase with the exception.
        const int installedVersion = store.readDbVersion(alias);
        SETUP_LOG(log, ": oldDbVersion=" + decimal(installedVersion));
        SETUP_LOG(log, ": m_dbVersion=" + decimal(description.dbVersion));
        if (!isStandard(alias)) {
            dataPath = STRING();
        } else if (installedVersion == description.dbVersion) {
            dataPath = oldDataPath;
            if (oldDataPath != newDataPath) SETUP_LOG(log, ": The data stay in " + oldDataPath);
        }
        // Leftovers of earlier runs go only when no upgrade is needed.
        if (installedVersion == description.dbVersion) removeUnusedData(onServer, oldDataPath);
        if (installedVersion != description.dbVersion) {
            versionChanged = true;
            const db::ParamList params = db::aliases::params(alias);
            // The "_OLD" alias is made again as a copy of the current alias, so before the move it
            // names the old data.
            if (db::aliases::exists(oldAlias)) db::aliases::remove(oldAlias);
            db::aliases::add(oldAlias, db::aliases::driverName(alias), params, false);
            if (onServer) {
                moveServerData(stamp);
            } else {
                // Same folder: the old files move into "old_<stamp>" inside it. mkdir fails when
                // that name already exists, so files are never moved into a folder that was there
                // before.
                if (oldDataPath == newDataPath) {
                    const STRING oldBackupPath = oldDataPath + "/old_" + stamp;
                    SETUP_LOG(log, ": oldBackupPath=" + oldBackupPath);
                    // A folder of that name already there is never moved into.
                    if (mkdir(systemName(oldBackupPath).c_str(), 0700) != 0) {
                        SetupError error(
                            "The old data could not be moved aside; nothing of them was changed");
                        error.addErrorText(oldBackupPath);
                        throw error;
                    }
                    // The alias is saved before the move, so a run killed in the middle finds the
                    // old data through "_OLD", as unfinishedUpgrade expects.
                    setPath(oldAlias, oldBackupPath);
                    db::aliases::save();
                    moveOldData(oldDataPath, oldBackupPath);
                } else {
                    // The old data stay where they are, under the old alias; the alias follows the new
                    // folder.
                    setPath(alias, newDataPath);
                    db::aliases::save();
                }
                // The distribution's data go into the new folder once the old files are out of the
                // way.
                files->installGroup(setupword::data, dataListing, newDataPath);
            }
        }
    } else {
        // No alias was there before: a first installation.
        files->installGroup(setupword::data, dataListing, newDataPath);
    }
    // dataPath is passed so that the backup is never the folder the programs use, nor a folder
    // above it.
    const bool refilled = refillBackup(backupDataPath, dataPath, stamp);
    // Shared once the run has written the folders, which the group could not change meanwhile.
    if (!dataPath.isEmpty()) shareData(dataPath);
    if (refilled) shareData(backupDataPath);
    dataLock.restore();
    SETUP_LOG(log, ": Database installed");
    // true when an upgrade was begun or resumed in this run.
    return versionChanged;
}
