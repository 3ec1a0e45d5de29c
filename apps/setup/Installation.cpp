/*
 * Carries out one setup run from a distribution folder. readSetup reads setup.xml, the file groups
 * and the listings of the engine, data and uninstall files, and propose derives default folders
 * from the machine store. checkWriteRights then tests the chosen folders. run asks the user, opens
 * the log and installs every group through a FileInstaller that shares the run's log, manifest and
 * progress. It then writes the product key, engine, database and menu, deletes what the previous
 * installation left, writes the manifest and ends the run. run relies on readSetup having filled
 * description, groups and manifest, and on paths holding the chosen folders.
 */
#include "apps/setup/Installation.h"

#include "core/charset.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/numbers.h"
#include "core/tokenizer.h"
#include "platform/db/aliases.h"
#include "platform/os/desktop.h"
#include "platform/os/desktopentry.h"
#include "platform/os/invokinguser.h"
#include "platform/os/machinestore.h"
#include "platform/ui/messagebox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

using namespace vesk;

namespace {

STRING withoutTrailingSeparator(STRING text) {
    // Only one separator is dropped: "a/b//" becomes "a/b/".
    if (text.endsWith("/") || text.endsWith("\\")) text = text.leftString(int(text.strlen()) - 1);
    return text;
}

STRING machineValue(const char* key, const char* name) {
    os::MachineKey k;
    // An unopenable key gives the empty string, so every caller tests the result with isEmpty.
    return k.openKey(key, false) ? k.readString(name) : STRING();
}

STRING commonAppDataFolder() {
    return machineValue(os::shellFoldersKey, "Common AppData");
}

STRING commonProgramsFolder() {
    return machineValue(os::shellFoldersKey, "Common Programs");
}

unsigned entryCount(const DirectoryList& listing) {
    unsigned count = 0;
    // readDirectory lists "." and ".." as names, so they are not counted; a folder holding nothing
    // counts 0.
    for (const DirectoryEntry& entry : listing)
        if (entry.fileName != "." && entry.fileName != "..") ++count;
    return count;
}

// The nearest folder along the path that exists.
STRING nearestExisting(STRING path) {
    // Cuts the last component until exists reports anything but 0. With only /opt present,
    // "/opt/a/b" gives "/opt/a", then "/opt". "/x" falls back to "/", and a path without '/' ends
    // as the empty string.
    while (!path.isEmpty() && exists(path) == 0) {
        int cut = path.searchCharBackward('/');
        path = cut <= 0 ? STRING(cut == 0 ? "/" : "") : path.leftString(cut);
    }
    return path;
}

constexpr const char* menuCategories = "Office;Finance;";

// A program's icon is shipped as icons/<program name>.svg beside it.
STRING iconOf(const STRING& base, const STRING& program) {
    // With program "bin/tool", cut is 3 and the icon is base + "/bin/icons/tool.svg". With "tool",
    // cut is -1, the prefix is empty and rightString takes the whole name.
    const int cut = program.searchCharBackward('/');
    const STRING icon = base + "/" + (cut < 0 ? STRING() : program.leftString(cut + 1)) + "icons/" +
                        program.rightString(int(program.strlen()) - cut - 1) + ".svg";
    // Any result of exists but 1 gives the empty string, and the entry then has no icon.
    return exists(icon) == 1 ? icon : STRING();
}

// The entry that starts the program; when the run installs into another
// store than the machine's own, the program is started with that store too,
// else it would open the machine's installation and its data.
os::DesktopEntry menuEntry(const STRING& title, const STRING& program, const std::vector<STRING>& arguments,
                           const STRING& folder, const STRING& icon) {
    const STRING store = os::machineStoreFile();
    if (store == os::defaultMachineStoreFile)
        return {title, program, arguments, folder, icon, menuCategories};
    // With arguments {"-x"} the entry runs env with "<variable>=<store>", the program, then "-x".
    std::vector<STRING> words = {STRING(os::machineStoreVariable) + "=" + store, program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return {title, "env", words, folder, icon, menuCategories};
}

// The icon's "arguments", words separated by blanks.
std::vector<STRING> argumentsOf(const xml::Element& icon) {
    std::vector<STRING> words;
    T_STRING text(icon.getAttribute("arguments"));
    // Steps through the blank-separated tokens until the tokenizer reports no next one; any empty
    // word is skipped.
    for (STRING word = text.getFirstToken(" ");; word = text.getNextToken()) {
        if (!word.isEmpty()) words.push_back(word);
        if (!text.hasNextToken()) return words;
    }
}

} // namespace

STRING pathOfEdit(const STRING& text) {
    // Strips one trailing separator, so "/opt/app/" and "/opt/app" name the same folder.
    return withoutTrailingSeparator(text);
}

Installation::Installation(const STRING& distributionFolder) : distribution(distributionFolder) {
    // Both defaults run as the invoking user. runAndWait yields the program's status, which finish
    // counts as a failure when it is not 0.
    runAndWait = [](const std::vector<STRING>& words) {
        return os::runProgramAsUser(words, os::invokingUser());
    };
    start = [](const std::vector<STRING>& words) { os::startProgramAsUser(words, os::invokingUser()); };
}

void Installation::showStatus(const STRING& text) const {
    if (progress.status) progress.status(text);
}

void Installation::readSetup() {
    const STRING setupXml = distribution + "/setup.xml";
    description = readDescription(setupXml);
    // Both flags follow the same test; propose clears installData again when the data listing is
    // empty.
    installEngine = installData = description.bde != nullptr;
    readGroups(groups, *description.source, setupXml);
    if (installEngine) readDirectory(bdeListing, distribution + "/" + setupword::bde, STRING());
    if (installData) readDirectory(dataListing, distribution + "/" + setupword::data, STRING());
    // The manifest is built over the description's setup element; run rebuilds it when that
    // element holds an earlier uninstall element.
    manifest = std::make_unique<Manifest>(*description.setup);
    // Without icons there is no menu folder of the application's own.
    startMenuGroup = description.icons ? description.icons->getAttribute("Group") : STRING();
    info = readAppInfo(*description.application);
    uninstallListing.dirlist(distribution + "/uninstall.*");
}

ProposedPaths Installation::propose() {
    ProposedPaths proposed;
    os::MachineKey product;
    // An existing key opens without any right to write: the store itself is tested.
    if (!product.openKey(productRegistryKey(), true) || !os::machineStoreWritable())
        throw StartupStop(setuptext::noPermission);
    // run stores the chosen destination under "path", so a later run proposes the same folder
    // again; otherwise the program group's variable is resolved.
    proposed.destination = product.readString("path");
    if (proposed.destination.isEmpty())
        proposed.destination = resolveDestination(groups[setupword::program].destination);

    if (installEngine) {
        os::MachineKey engine;
        if (!engine.openKey(db::aliases::engineKey, true)) throw StartupStop(setuptext::noPermission);
        if (engine.valueExists("DLLPATH")) {
            // Only the first ';'-separated entry counts: "/opt/bde; /usr/bde" gives "/opt/bde".
            // engineInstalled is set even when that entry is empty.
            T_STRING paths(engine.readString("DLLPATH"));
            proposed.engineFolder = paths.getFirstToken(";");
            proposed.engineFolder.stripBlanks();
            engineInstalled = true;
        }
        // Without a DLLPATH entry the folder is CommonFilesDir + "/BDE", or stays empty when that
        // value is unknown.
        if (proposed.engineFolder.isEmpty()) {
            const STRING common = machineValue(os::currentVersionKey, "CommonFilesDir");
            if (!common.isEmpty()) proposed.engineFolder = common + "/BDE";
        }
    }

    // A server alias's data are no folder: the folder then holds only the backup.
    if (engineInstalled && !db::aliases::configFile().isEmpty() &&
        db::aliases::exists(description.aliasName) &&
        db::aliases::driverName(description.aliasName).compareCI("STANDARD") == 0)
        proposed.dataFolder = db::aliases::describe(description.aliasName).physicalPath;
    if (proposed.dataFolder.isEmpty()) proposed.dataFolder = defaultDataPath();
    // With no data entries besides "." and "..", no data folder is proposed and no database is
    // installed, whatever was found above.
    if (entryCount(dataListing) == 0) {
        proposed.dataFolder = STRING();
        installData = false;
    }
    const STRING programs = commonProgramsFolder();
    // Without Common Programs the start menu stays empty, and refuseRootFolder in checkWriteRights
    // raises on the empty path.
    if (!programs.isEmpty()) proposed.startMenu = programs + "/" + startMenuGroup;
    return proposed;
}

STRING Installation::productRegistryKey() const {
    // Author "Author" and title "Title" give SOFTWARE\Author\Title.
    return "SOFTWARE\\" + info.author + "\\" + info.title;
}

STRING Installation::defaultDataPath() const {
    const STRING data = commonAppDataFolder();
    // A Common AppData of "/srv/common" gives "/srv/common/<author>/<title>"; unknown, it gives
    // the empty string.
    return data.isEmpty() ? STRING() : data + "/" + info.author + "/" + info.title;
}

// Only the five listed variables resolve. Any other, an unopenable key or a missing value gives
// the empty string. For example, "$VstPlugins64Bit" with CommonW6432Dir "/opt/common" gives
// "/opt/common/VST3/<author>/<title>".
STRING Installation::resolveDestination(const STRING& variable) const {
    STRING folder;
    if (variable == "$VstPresets") {
        folder = commonAppDataFolder();
        if (!folder.isEmpty()) folder += "/VST3 Presets";
    } else {
        const struct {
            const char* variable;
            const char* value;
            const char* below;
        } rules[] = {{"$ProgramFiles32", "ProgramFilesDir", ""},
                     {"$ProgramFiles64", "ProgramW6432Dir", ""},
                     {"$VstPlugins32Bit", "CommonFilesDir", "/VST3"},
                     {"$VstPlugins64Bit", "CommonW6432Dir", "/VST3"}};
        os::MachineKey key;
        if (!key.openKey(os::currentVersionKey, false)) return STRING();
        for (const auto& rule : rules) {
            if (variable != rule.variable || !key.valueExists(rule.value)) continue;
            folder = key.readString(rule.value) + rule.below;
            break;
        }
    }
    return folder.isEmpty() ? folder : folder + "/" + info.author + "/" + info.title;
}

void Installation::checkWriteRights() const {
    if (!os::machineStoreWritable()) {
        SetupError error(setuptext::noPermission);
        error.addErrorText(os::machineStoreFile());
        throw error;
    }
    std::vector<STRING> folders = {paths.destination, paths.startMenu};
    if (installEngine) folders.push_back(paths.engineFolder);
    if (installData) folders.push_back(paths.dataFolder);
    for (const STRING& folder : folders) {
        refuseRootFolder(folder);
        // A folder that does not exist yet is judged by its nearest existing ancestor: for
        // /opt/app/data with only /opt present, /opt needs write and search rights for the
        // effective ids. The folder itself must be absent (0) or give 2 from exists.
        const STRING existing = nearestExisting(folder);
        if (existing.isEmpty() ||
            faccessat(AT_FDCWD, systemName(existing).c_str(), W_OK | X_OK, AT_EACCESS) != 0 ||
            (exists(folder) != 0 && exists(folder) != 2)) {
            SetupError error(setuptext::noPermission);
            error.addErrorText(folder);
            throw error;
        }
    }
}

bool Installation::run() {
    // Before the notices read a database: nothing planted in a data folder is
    // ever opened, and nothing can be planted while the run reads and writes there.
    try {
        lockData();
        for (const STRING& notice : dataNotices())
            ui::messageBox(notice, setuptext::install, ui::MessageIcon::Information);
        if (ui::messageBox("This will install " + titleAndVersion(info) +
                               " on Your hard disk. Do You want to continue?",
                           setuptext::install, ui::MessageIcon::Question,
                           ui::MessageButtons::YesNo) != ui::MessageResult::Yes) {
            // Declining restores the lock and returns false before any file is written.
            dataLock.restore();
            return false;
        }
        stopWhileATillHoldsOldData();
    } catch (...) {
        dataLock.restore();
        throw;
    }
    const STRING destination = paths.destination;
    // The destination is refused as empty or root before makePath creates the folders above the
    // log.
    refuseRootFolder(destination);
    const STRING logPath = destination + "/setup.log";
    makePath(logPath);
    // A log that cannot be opened ends the run with false, after the lock is restored.
    if (!log.open(logPath)) {
        dataLock.restore();
        ui::messageBox("Fehler beim Öffnen "_ansi, setuptext::install);
        return false;
    }
    // Warnings and notices are cleared at the start of each run.
    warnings.clear();
    notices.clear();
    try {
        // A run after a failed one starts its manifest afresh.
        if (xml::Element* earlier = description.setup->getElement("uninstall", STRING())) {
            // The old Manifest is reset before the element it was made from is removed, and is
            // then rebuilt over the remaining setup element.
            manifest.reset();
            description.setup->removeObject(earlier);
            manifest = std::make_unique<Manifest>(*description.setup);
        }
        // Made per run, so the installer writes into the manifest that is current after any
        // rebuild above.
        files = std::make_unique<FileInstaller>(distribution, log, *manifest, progress);
        // The log is recorded as a fresh file of the program group, so it is listed for
        // uninstalling.
        manifest->addFile(logPath, filemode::fresh, setupword::program);
        if (setProgressMaximum)
            setProgressMaximum(int(declaredFileCount(groups) + entryCount(bdeListing) +
                                   2 * entryCount(dataListing) + entryCount(uninstallListing)));
        if (progress.setPosition) progress.setPosition(0);
        manifest->readPreviousInstallation(destination + "/setup.xml");
        // The log path is dropped from the leftovers read just before, so deleteLeftovers does not
        // delete the log being written.
        manifest->forgetLeftover(logPath);

        installGroups();
        // "." is the distribution itself: the uninstall files go straight into the destination.
        files->installGroup(".", uninstallListing, destination);
        os::MachineKey product;
        // Failing to store the path is only logged; the run goes on.
        try {
            if (product.openKey(productRegistryKey(), true)) product.writeString("path", destination);
        } catch (const LibraryException& e) {
            SETUP_LOG(log, STRING(": ") + e.what());
        }
        if (installEngine) {
            SETUP_LOG(log, ": Installing BDE");
            // installBDE receives the largest checkGroup result over all groups.
            installBDE(largestResult);
            SETUP_LOG(log, ": BDE installed");
        }
        // The result decides in finish whether the upgrade tool runs.
        const bool versionChanged = installData && installDatabase();
        MenuProgram mainProgram, tool;
        if (description.icons) {
            SETUP_LOG(log, ": Installing menu");
            installMenu(mainProgram, tool);
            SETUP_LOG(log, ": Menu Installed");
        }
        // Leftovers are deleted only after every group, the engine, the database and the menu are
        // installed, and before the manifest is written.
        deleteLeftovers();
        writeManifest();
        finish(versionChanged, mainProgram, tool);
        SETUP_LOG(log, ": Setup completed.");
    } catch (...) {
        // On any failure the lock is restored and the log closed before the exception travels on.
        dataLock.restore();
        log.close();
        throw;
    }
    log.close();
    return true;
}

void Installation::installGroups() {
    // largestResult ends as the largest checkGroup result (2 newer, 1 missing, 0 neither); targets
    // collects each group's folder for deletable.
    largestResult = 0;
    targets.clear();
    for (const auto& [name, group] : groups) {
        const STRING target =
            name == setupword::program ? paths.destination : resolveDestination(group.destination);
        SETUP_LOG(log, ": Installing " + name + " to " + target);
        DirectoryList listing;
        listTree(listing, distribution + "/" + name, STRING());
        largestResult = std::max(largestResult, files->installGroup(name, listing, target));
        targets.push_back(target);
        SETUP_LOG(log, ": Installed " + name + " to " + target);
    }
}

void Installation::installMenu(MenuProgram& mainProgram, MenuProgram& tool) {
    const STRING menu = paths.startMenu;
    showStatus("Creating Short Cuts");
    xml::XmlArray icons;
    description.icons->getChildElements(icons, "icon", STRING());
    for (unsigned i = 0; i < icons.size(); ++i) {
        const xml::Element& icon = *icons[i];
        const STRING title = icon.getAttribute("title");
        STRING target = icon.getAttribute("target");
        if (title.isEmpty() || target.isEmpty()) continue;
        target.replaceChar('\\', '/');
        // A target without a group part lies in the main group.
        const int cut = target.searchChar('/');
        const STRING group = cut < 0 ? STRING(setupword::program) : target.leftString(cut);
        const STRING rest = cut < 0 ? target : target.rightString(int(target.strlen()) - cut - 1);
        STRING base = group == setupword::program ? paths.destination
                      : group == setupword::bde   ? paths.engineFolder
                      : groups.count(group)       ? resolveDestination(groups[group].destination)
                                                  : STRING();
        base = withoutTrailingSeparator(base);
        // A group with no resolvable folder is logged and its icon skipped.
        if (base.isEmpty()) {
            SETUP_LOG(log, ": No folder for the icon " + title + ": " + target);
            continue;
        }
        const MenuProgram program{base + "/" + rest, base + "/"};
        const STRING link = menu + "/" + title + ".desktop";
        // The base is the menu's parent folder, so the menu folder itself is made or recorded in
        // the manifest under the start-menu group.
        if (!files->makeDirectories(link, setupword::startMenu,
                                    menu.leftString(menu.searchCharBackward('/'))))
            throw SetupError("Error creating " + link);
        // When several icons are marked, the last one wins.
        if (isMarked(icon.getAttribute("main"))) mainProgram = program;
        if (isMarked(icon.getAttribute("dbUpd"))) tool = program;
        // A failed entry is only logged, yet the link is still added to the manifest.
        if (!os::writeDesktopEntry(
                link, menuEntry(title, program.path, argumentsOf(icon), program.folder, iconOf(base, rest))))
            SETUP_LOG(log, ": Short cut not written: " + link);
        manifest->addLink(link);
    }
    // The uninstaller comes with the distribution, when it has one.
    for (const DirectoryEntry& entry : uninstallListing) {
        // Only an entry named "Uninstall", compared without case, gets a menu entry.
        if (entry.fileName.compareCI("Uninstall") != 0) continue;
        const STRING link = menu + "/Uninstall.desktop";
        os::writeDesktopEntry(
            link, menuEntry("Uninstall", paths.destination + "/Uninstall", {}, paths.destination, STRING()));
        manifest->addLink(link);
    }
    try {
        // A failure here becomes a warning, shown once finish calls showWarnings.
        os::openWithDesktop(menu);
    } catch (const LibraryException& e) {
        warn(STRING("The menu folder could not be opened: ") + e.what());
    }
}

void Installation::warn(const STRING& text) {
    SETUP_LOG(log, ": Warning: " + text);
    warnings.push_back(text);
}

// Each warning is shown once; the list is emptied afterwards.
void Installation::showWarnings() {
    for (const STRING& text : warnings)
        ui::messageBox(text, setuptext::install, ui::MessageIcon::Warning);
    warnings.clear();
}

bool Installation::deletable(const STRING& path) const {
    std::vector<STRING> bases = targets;
    bases.push_back(paths.destination);
    bases.push_back(paths.startMenu);
    if (installEngine) bases.push_back(paths.engineFolder);
    for (const STRING& base : bases) {
        // The path must lie strictly below a base: base "/opt/app" and "/opt/app/lib/x.so" give
        // relative "lib/x.so". A relative part containing ".." moves on to the next base.
        if (base.isEmpty() || !path.beginsWith((base + "/").c_str())) continue;
        const STRING relative = path.rightString(int(path.strlen() - base.strlen()) - 1);
        if (relative.searchText("..", 0, false, true, true) >= 0) continue;
        // The first base that passes both tests decides: a link on the way gives false.
        try {
            refuseLinks(base, relative);
        } catch (const LibraryException&) {
            return false;
        }
        struct stat st {};
        // lstat does not follow a final link, so a link or file is deletable and a folder is not.
        return lstat(systemName(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
    }
    return false;
}

void Installation::deleteLeftovers() {
    for (const STRING& path : manifest->leftovers()) {
        // Empty entries are skipped; paths outside the installation's folders are logged and kept.
        if (path.isEmpty()) continue;
        SETUP_LOG(log, ": Deleting " + path);
        if (!deletable(path)) {
            SETUP_LOG(log, ": Not deleted, not a file of the installation's folders: " + path);
            continue;
        }
        removeFile(path);
        SETUP_LOG(log, ": Deleted " + path);
    }
}

void Installation::writeManifest() {
    SETUP_LOG(log, ": Writing setup.xml");
    // A manifest that cannot be written is reported in a box, and the run still goes on to finish.
    try {
        manifest->write(paths.destination + "/setup.xml");
    } catch (const LibraryException& e) {
        SETUP_LOG(log, STRING(": ") + e.what());
        ui::messageBox(STRING("The uninstall manifest could not be written: ") + e.what(), setuptext::install,
                       ui::MessageIcon::Error);
    }
    SETUP_LOG(log, ": setup.xml written");
}

void Installation::finish(bool versionChanged, const MenuProgram& mainProgram, const MenuProgram& tool) {
    showWarnings();
    STRING noticeText;
    for (const STRING& notice : notices)
        noticeText += notice + "\n";
    // When the database version changed and an upgrade tool is marked, notices are shown first.
    // The tool then runs in its folder with "UPGRADE", and the start question is skipped. A status
    // of 3 reports "it ended with status 3".
    if (versionChanged && !tool.path.isEmpty()) {
        if (!noticeText.isEmpty())
            ui::messageBox(noticeText, setuptext::install, ui::MessageIcon::Information);
        SETUP_LOG(log, ": Change directory to " + tool.folder);
        changeDirectory(tool.folder);
        SETUP_LOG(log, ": Executing " + tool.path);
        STRING failure;
        try {
            const int status = runAndWait({tool.path, "UPGRADE"});
            if (status != 0) failure = "it ended with status " + decimal(status);
        } catch (const LibraryException& e) {
            failure = e.what();
        }
        if (failure.isEmpty()) {
            SETUP_LOG(log, ": Updated DB");
        } else {
            SETUP_LOG(log, ": Upgrade of the database failed: " + failure);
            ui::messageBox("The database was not upgraded: " + failure, setuptext::install,
                           ui::MessageIcon::Error);
        }
        return;
    }
    // Otherwise the final message includes the notices. A start is offered only when an icon was
    // marked main.
    if (toFront) toFront();
    showStatus("Finished");
    STRING text = (noticeText.isEmpty() ? noticeText : noticeText + "\n") + titleAndVersion(info) +
                  " is now installed on Your hard disk.";
    if (mainProgram.path.isEmpty()) {
        ui::messageBox(text, setuptext::install, ui::MessageIcon::Information);
        return;
    }
    text += "Do You want to start it now?";
    if (ui::messageBox(text, setuptext::install, ui::MessageIcon::Question, ui::MessageButtons::YesNo) !=
        ui::MessageResult::Yes)
        return;
    // The program starts in its own folder. Warnings were already shown, so a start failure is
    // shown straight away.
    changeDirectory(mainProgram.folder);
    try {
        start({mainProgram.path});
    } catch (const LibraryException& e) {
        warn(STRING("The program could not be started: ") + e.what());
        showWarnings();
    }
}
