/*
 * Installs groups of files from a distribution folder into a destination and records each file and
 * created folder in a manifest. installGroup runs in a fixed order. It refuses the root, deletes
 * temporaries left by an interrupted copy, and asks checkGroup whether anything is missing (1) or
 * newer (2). installFiles then copies the entries if that result is nonzero, and otherwise only
 * records them. Every copy goes through replaceFile, which writes a temporary file beside the
 * target and renames it over the target. recordedFolders keeps each folder from being added to the
 * manifest twice by one installer.
 */
#include "apps/setup/Fileinstall.h"

#include "apps/setup/Setupdescription.h"

#include "core/errors.h"
#include "core/files.h"
#include "platform/os/filesecurity.h"
#include "platform/os/openfolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using namespace vesk;

namespace {

// A file being copied is first written beside its target under this suffix and six characters.
constexpr const char* temporarySuffix = ".setup-";

bool isDotEntry(const STRING& name) {
    return name == "." || name == "..";
}

// "/a/" or "/a" joined with "b" both give "/a/b". An empty name gives the folder with one trailing
// slash, which pathsOf uses as a prefix.
STRING joined(const STRING& folder, const STRING& name) {
    return folder.endsWith("/") ? folder + name : folder + "/" + name;
}

// "a/b/c.cfg" gives "c.cfg", and a name with no slash is returned whole.
STRING lastPart(const STRING& path) {
    int cut = path.searchCharBackward('/');
    return cut < 0 ? path : path.rightString(int(path.strlen()) - cut - 1);
}

// lstat does not follow the link itself, and a path that doesn't exist counts as no link.
bool isLink(const STRING& path) {
    struct stat st {};
    return lstat(systemName(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Copies the source's bytes into the open file, and its times.
void copyInto(const STRING& source, int file, const STRING& target) {
    // O_NONBLOCK keeps the open from waiting on a FIFO, which the regular-file test below then
    // refuses with EINVAL.
    const os::Descriptor in(open(systemName(source).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (in.get() < 0 || fstat(in.get(), &st) != 0) throw OpenReadError(source);
    if (!S_ISREG(st.st_mode)) throw OpenReadError(source, EINVAL);
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = read(in.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw OpenReadError(source);
        if (got == 0) break;
        // write may take only part of the buffer, so the rest is written until the whole chunk is
        // out, and EINTR is retried.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(file, buffer.data() + done, size_t(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) throw WriteError(target);
            done += put;
        }
    }
    // The copy carries the source's access and modification times rather than the time of copying.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (futimens(file, times) != 0) throw DateError(target);
}

// Copies source into a new file beside target and renames it over target, so
// target is always either the old file or the whole new one. The new file is
// made and changed only through descriptors, in the folder opened without
// following a link: nothing planted in the folder is ever followed or reused.
// It gets the captured security, or else 0755 for a program and 0644 for
// any other file, whatever the umask.
void replaceFile(const STRING& source, const STRING& target, const os::FileSecurity* security) {
    const int cut = target.searchCharBackward('/');
    // "/opt/app/x" gives the folder "/opt/app" and the name "x". "/x" gives "/" as the folder, and
    // "x" gives "." with the whole path as the name, since cut+1 is 0.
    const STRING folderPath = cut <= 0 ? STRING(cut == 0 ? "/" : ".") : target.leftString(cut);
    const std::string name = systemName(target.rightString(int(target.strlen()) - cut - 1)).c_str();
    const os::Descriptor folder = os::openFolderWithoutLinks(folderPath);
    if (folder.get() < 0) throw OpenWriteError(target);
    std::string temporary;
    const os::Descriptor file =
        os::createUniqueFileIn(folder.get(), name + temporarySuffix, 0600, temporary, target);
    try {
        copyInto(source, file.get(), target);
        // The security is captured from the old target before it is replaced. A fresh file gets
        // 0755 if the source has any execute bit.
        if (security) {
            security->applyTo(file.get(), target);
        } else {
            struct stat st {};
            if (stat(systemName(source).c_str(), &st) != 0) throw StatReadError(source);
            if (fchmod(file.get(), (st.st_mode & 0111) ? 0755 : 0644) != 0) throw StatWriteError(target);
        }
        // The data is flushed before the rename, so the name never points to a file whose contents
        // are not yet written out.
        if (fsync(file.get()) != 0) throw WriteError(target);
        if (renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0)
            throw WriteError(target);
    } catch (...) {
        // On any failure the temporary file is removed and the old target is left as it was.
        unlinkat(folder.get(), temporary.c_str(), 0);
        throw;
    }
    // This flushes the rename itself; its result is ignored.
    fsync(folder.get());
}

// The first state of a file is kept as ".bak": a later update leaves an existing one.
void keepBackup(const STRING& path) {
    // The hard link keeps the old inode under ".bak". replaceFile then renames a new inode over
    // the path, so the backup keeps the old contents. If the link fails, it fails without a
    // report.
    link(systemName(path).c_str(), systemName(path + ".bak").c_str());
}

} // namespace

void refuseRootFolder(const STRING& folder) {
    STRING trimmed = folder;
    // Both kinds of slash are cut, so "", "/", "///" and "\" are all refused, while "/opt/"
    // passes.
    while (trimmed.endsWith("/") || trimmed.endsWith("\\"))
        trimmed = trimmed.leftString(int(trimmed.strlen()) - 1);
    if (trimmed.isEmpty())
        throw SetupError("No folder to install into, or the root folder: \"" + folder + "\"");
}

// Checks each step of relative under base, one at a time: with base "/opt/app" and "bin/x" it
// checks "/opt/app/bin" and then "/opt/app/bin/x". The base itself is not checked. A missing step
// ends the check, since nothing below it exists yet.
void refuseLinks(const STRING& base, const STRING& relative) {
    const std::string parts = systemName(relative).c_str();
    STRING path = base;
    for (size_t start = 0; start <= parts.size();) {
        size_t end = parts.find('/', start);
        if (end == std::string::npos) end = parts.size();
        // Empty parts, from "//" or a leading or trailing slash, are skipped.
        if (end > start) {
            path = joined(path, fromSystemName(parts.substr(start, end - start).c_str()));
            struct stat st {};
            if (lstat(systemName(path).c_str(), &st) != 0) return;
            if (S_ISLNK(st.st_mode)) {
                LibraryException error("Symbolic link refused");
                error.addErrorText(path);
                throw error;
            }
        }
        start = end + 1;
    }
}

void readDirectory(DirectoryList& listing, const STRING& folder, const STRING& filter) {
    listing.dirlist(folder.endsWith("/") ? folder + "*.*" : folder + "/*.*");
    if (filter.isEmpty()) return;
    for (auto at = listing.begin(); at != listing.end();) {
        // The filter applies only to files; folders are always kept so listTree can go into them.
        if (!at->isDirectory && !at->fileName.matchPattern(filter.c_str()))
            at = listing.removeElement(at);
        else
            ++at;
    }
}

// Depth first, each entry is added with its full path before its contents. A link to a folder is
// listed but not entered, so no loop is followed. An error below a subfolder is swallowed, leaving
// that part of the tree out.
void listTree(DirectoryList& result, const STRING& folder, const STRING& filter) {
    DirectoryList listing;
    readDirectory(listing, folder, filter);
    for (const DirectoryEntry& entry : listing) {
        if (isDotEntry(entry.fileName)) continue;
        DirectoryEntry named = entry;
        named.fileName = joined(folder, entry.fileName);
        result.addElement(named);
        if (!entry.isDirectory || isLink(named.fileName)) continue;
        try {
            listTree(result, named.fileName, filter);
        } catch (const std::exception&) {
        }
    }
}

// Empties the folder but does not remove it; the caller does that. A link given as the folder is
// left alone.
void deleteTree(const STRING& folder) {
    refuseRootFolder(folder);
    if (isLink(folder)) return;
    DirectoryList listing;
    readDirectory(listing, folder, STRING());
    for (const DirectoryEntry& entry : listing) {
        if (isDotEntry(entry.fileName)) continue;
        const STRING path = joined(folder, entry.fileName);
        struct stat st {};
        // lstat does not follow links, so a link to a folder is handed to removeFile, not entered.
        // Errors while deleting a subfolder are ignored, and rmdir then fails quietly if it is not
        // empty.
        if (lstat(systemName(path).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            try {
                deleteTree(path);
            } catch (const std::exception&) {
            }
            rmdir(systemName(path).c_str());
        } else {
            removeFile(path);
        }
    }
}

void makeFolder(const STRING& folder) {
    makeDirectory(folder);
    // Its mode set, never left to the umask: the club's users start the programs in it.
    const os::Descriptor made = os::openFolderWithoutLinks(folder);
    if (made.get() < 0 || fchmod(made.get(), 0755) != 0) throw MakeDirectoryError(folder);
}

void makePath(const STRING& path) {
    // Makes each folder above the last slash: "/a/b/c" makes "/a" and "/a/b", and "c" is taken as
    // a file name. The search starts at 1 to skip the leading slash. Existing folders are skipped
    // and failures are ignored.
    for (int at = path.searchChar('/', 1); at > 0; at = path.searchChar('/', at + 1)) {
        const STRING folder = path.leftString(at);
        if (exists(folder) != 0) continue;
        try {
            makeFolder(folder);
        } catch (const LibraryException&) {
        }
    }
}

std::optional<bool> sourceIsNewer(const STRING& source, const STRING& destination) {
    uint32_t sourceMs = 0, sourceLs = 0, destinationMs = 0, destinationLs = 0;
    // There is no answer if either file has no version. Otherwise the high parts are compared
    // first, then the low parts: 1.5 beats 1.3.
    if (!getFileVersion(source, sourceMs, sourceLs) ||
        !getFileVersion(destination, destinationMs, destinationLs))
        return std::nullopt;
    return sourceMs > destinationMs || (sourceMs == destinationMs && sourceLs > destinationLs);
}

FileInstaller::FileInstaller(const STRING& distributionFolder, SetupLog& log, Manifest& manifest,
                             SetupProgress progress)
    : distribution(distributionFolder), log(log), manifest(manifest), progress(std::move(progress)) {}

STRING FileInstaller::sourceFolder(const STRING& group) const {
    // The group "." stands for the distribution folder itself.
    return group == "." ? distribution : joined(distribution, group);
}

void FileInstaller::showStatus(const STRING& text) const {
    if (progress.status) progress.status(text);
}

// The entry is either a full path starting with the source folder, as listTree produces, or a path
// relative to it. With source "/dist/g", "/dist/g/bin/x" and "bin/x" both give the relative path
// "bin/x", which becomes "/opt/bin/x" under "/opt".
FileInstaller::EntryPaths FileInstaller::pathsOf(const STRING& entry, const STRING& source,
                                                 const STRING& destination) const {
    EntryPaths paths;
    const STRING prefix = joined(source, STRING());
    if (entry.beginsWith(prefix.c_str())) {
        paths.source = entry;
        paths.relative = entry.rightString(int(entry.strlen() - prefix.strlen()));
    } else {
        paths.source = joined(source, entry);
        paths.relative = entry;
    }
    paths.destination = joined(destination, paths.relative);
    return paths;
}

// Returns 2 at the first entry whose source has a newer version, 1 if any destination is missing,
// and 0 otherwise. A missing file does not return at once, because a later newer entry outranks
// it. An unknown version counts as not newer. Only sources for which exists gives 1 are looked at;
// installFile and removeTemporaries use the same test, so all three see the same entries.
int FileInstaller::checkGroup(const STRING& group, const DirectoryList& listing, const STRING& destination) {
    showStatus("Checking " + group);
    const STRING source = sourceFolder(group);
    int result = 0;
    for (const DirectoryEntry& entry : listing) {
        if (isDotEntry(entry.fileName)) continue;
        const EntryPaths paths = pathsOf(entry.fileName, source, destination);
        if (exists(paths.source) != 1) continue;
        if (exists(paths.destination) == 0) {
            result = 1;
            continue;
        }
        if (sourceIsNewer(paths.source, paths.destination).value_or(false)) return 2;
    }
    return result;
}

// Makes the missing folders above the path. Each one is recorded in the manifest before it is
// made, so it stays recorded even if making it fails. A failure gives false, but the deeper
// folders are still tried. With an empty base, existing folders are never recorded.
bool FileInstaller::makeDirectories(const STRING& path, const STRING& group, const STRING& base) {
    bool made = true;
    for (int at = path.searchChar('/', 1); at > 0; at = path.searchChar('/', at + 1)) {
        const STRING folder = path.leftString(at);
        if (exists(folder) != 0) {
            // A folder of the installation that an interrupted run made is recorded too.
            if (!base.isEmpty() && folder.beginsWith(joined(base, STRING()).c_str()) &&
                recordedFolders.insert(folder.c_str()).second)
                manifest.addDirectory(folder, group);
            continue;
        }
        recordedFolders.insert(folder.c_str());
        manifest.addDirectory(folder, group);
        try {
            makeFolder(folder);
        } catch (const LibraryException&) {
            made = false;
        }
    }
    return made;
}

// Used when a group is not copied: the existing folders (exists gives 2) under base that lie above
// the path are recorded once each.
void FileInstaller::recordFolders(const STRING& path, const STRING& group, const STRING& base) {
    for (int at = path.searchChar('/', 1); at > 0; at = path.searchChar('/', at + 1)) {
        const STRING folder = path.leftString(at);
        if (folder.beginsWith(joined(base, STRING()).c_str()) && exists(folder) == 2 &&
            recordedFolders.insert(folder.c_str()).second)
            manifest.addDirectory(folder, group);
    }
}

// Collects the destination paths of the file entries and their folders. In each folder that is a
// real folder, not a link, it deletes any regular file named "<destination>.setup-" plus six
// characters, as replaceFile leaves behind.
void FileInstaller::removeTemporaries(const DirectoryList& listing, const STRING& source,
                                      const STRING& destination) {
    std::set<std::string> folders, names;
    for (const DirectoryEntry& entry : listing) {
        if (isDotEntry(entry.fileName)) continue;
        const EntryPaths paths = pathsOf(entry.fileName, source, destination);
        if (exists(paths.source) != 1) continue;
        names.insert(paths.destination.c_str());
        folders.insert(paths.destination.leftString(paths.destination.searchCharBackward('/')).c_str());
    }
    const std::string suffix = temporarySuffix;
    for (const std::string& folder : folders) {
        struct stat st {};
        if (lstat(systemName(folder.c_str()).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        DirectoryList inside;
        readDirectory(inside, folder.c_str(), STRING());
        for (const DirectoryEntry& entry : inside) {
            const std::string path = folder + "/" + entry.fileName.c_str();
            // For "/opt/x.setup-AbC123" the cut is 13 characters from the end, leaving "/opt/x",
            // which must be one of the names. The min keeps short paths from wrapping below zero.
            const size_t cut = path.size() - std::min(path.size(), suffix.size() + 6);
            if (entry.isDirectory || path.compare(cut, suffix.size(), suffix) != 0 ||
                !names.count(path.substr(0, cut)) || lstat(systemName(path.c_str()).c_str(), &st) != 0 ||
                !S_ISREG(st.st_mode))
                continue;
            SETUP_LOG(log, ": Deleting " + STRING(path.c_str()));
            removeFile(path.c_str());
            SETUP_LOG(log, ": Deleted " + STRING(path.c_str()));
        }
    }
}

const char* FileInstaller::copyEntry(const EntryPaths& paths, const STRING& group, const STRING& base) {
    if (!makeDirectories(paths.destination, group, base))
        throw SetupError("Error creating " + paths.destination);
    // An existing file with this name, in any case, is never overwritten.
    if (lastPart(paths.relative).compareCI("IDAPI32.CFG") == 0 && exists(paths.destination) != 0)
        return filemode::skipped;
    showStatus("Copying " + paths.destination);
    if (exists(paths.destination) == 0) {
        SETUP_LOG(log, ": Copy source to destination");
        replaceFile(paths.source, paths.destination, nullptr);
        SETUP_LOG(log, ": Copied source to destination");
        return filemode::fresh;
    }
    // An existing target is replaced with its own security kept. A known older or equal version is
    // skipped. A newer one is backed up first and reported as updateVersion. Without versions the
    // file is replaced with no backup and reported as update.
    const os::FileSecurity security(paths.destination);
    const std::optional<bool> newer = sourceIsNewer(paths.source, paths.destination);
    if (newer && !*newer) return filemode::skipped;
    if (newer) keepBackup(paths.destination);
    SETUP_LOG(log, ": Copy source to destination");
    replaceFile(paths.source, paths.destination, &security);
    SETUP_LOG(log, ": Copied source to destination");
    return newer ? filemode::updateVersion : filemode::update;
}

void FileInstaller::installFile(bool copy, const STRING& entry, const STRING& group, const STRING& source,
                                const STRING& destination) {
    const EntryPaths paths = pathsOf(entry, source, destination);
    SETUP_LOG(log, ": iName=" + entry);
    SETUP_LOG(log, ": sourceOrig=" + group);
    SETUP_LOG(log, ": sourcePath=" + source);
    SETUP_LOG(log, ": destinationPath=" + destination);
    SETUP_LOG(log, ": name=" + paths.relative);
    SETUP_LOG(log, ": source=" + paths.source);
    SETUP_LOG(log, ": destination=" + paths.destination);
    if (exists(paths.source) != 1) return;
    // Links are refused before any folder or file is written.
    refuseLinks(destination, paths.relative);
    if (!copy) recordFolders(paths.destination, group, destination);
    const char* mode = copy ? copyEntry(paths, group, destination) : filemode::skipped;
    // Every file entry is recorded, whether it was copied or skipped.
    manifest.addFile(paths.destination, mode, group);
}

void FileInstaller::installFiles(bool copy, const STRING& group, const DirectoryList& listing,
                                 const STRING& destination) {
    // Progress moves on by one per entry, dot entries included, counting from the position it had
    // at the start.
    const int start = progress.position ? progress.position() : 0;
    const STRING source = sourceFolder(group);
    int index = 0;
    for (const DirectoryEntry& entry : listing) {
        if (!isDotEntry(entry.fileName)) {
            try {
                installFile(copy, entry.fileName, group, source, destination);
            } catch (const SetupError&) {
                throw;
            } catch (const std::exception& e) {
                SetupError error("Error creating " + entry.fileName);
                error.addErrorText(e.what());
                throw error;
            }
        }
        if (progress.setPosition) progress.setPosition(start + index);
        ++index;
    }
}

int FileInstaller::installGroup(const STRING& group, const DirectoryList& listing,
                                const STRING& destination) {
    refuseRootFolder(destination);
    // Leftover temporaries are deleted before anything is checked or copied; the check result
    // decides whether files are copied or only recorded, and it goes back to the caller.
    removeTemporaries(listing, sourceFolder(group), destination);
    const int result = checkGroup(group, listing, destination);
    installFiles(result != 0, group, listing, destination);
    return result;
}
