/*
 * Prepares folder trees for a group without following anything a user could swap. Each folder is
 * opened through openFolderWithoutLinks and walked by descriptor: entries are listed with namesIn,
 * examined with entryStatus relative to their parent descriptor, and changed with fchown and
 * fchmod on open descriptors. shareTree, refuseForeignTree and FolderLock descend only into
 * folders the OwnEntry test accepts, and an empty test accepts every entry. FolderLock records
 * each folder it locks, with its earlier mode, in lock order, so restore can undo them newest
 * first. Group creation and membership fall back to groupadd and usermod, run through runProgram.
 */
#include "platform/os/sharedfolder.h"

#include "core/errors.h"
#include "core/files.h"
#include "platform/os/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vesk::os {

namespace {

// Setgid plus read, write and search for owner and group, and nothing for others; with setgid,
// entries made later in the folder take the folder's group.
constexpr mode_t sharedFolderMode = 02770;
constexpr mode_t sharedFileMode = 0660;

// Builds and throws the refusal for a link found by refuseLinksIn. The path arrives in system
// encoding and is turned back into a STRING for the message.
[[noreturn]] void linkRefused(const std::string& path) {
    LibraryException error("Symbolic link refused");
    error.addErrorText(fromSystemName(path.c_str()));
    throw error;
}

// Lists the folder through a duplicate of its descriptor, because closedir closes the descriptor
// that fdopendir took over and the caller's must stay open. On a failed dup or fdopendir it closes
// whatever it got and throws OpenReadError. "." and ".." are left out, and the order is whatever
// readdir yields.
std::vector<std::string> namesIn(int folder, const STRING& path) {
    int listed = dup(folder);
    DIR* directory = listed < 0 ? nullptr : fdopendir(listed);
    if (!directory) {
        if (listed >= 0) close(listed);
        throw OpenReadError(path);
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(directory))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    closedir(directory);
    return names;
}

// An empty OwnEntry counts every entry as own, so the whole tree is handled.
bool isOwn(const OwnEntry& own, const std::string& name, bool folder) {
    return !own || own(name, folder);
}

// Owner and group are changed only when either is given, and a missing one is passed as -1, which
// fchown leaves unchanged. For example, no owner with group 1001 calls fchown(fd, -1, 1001).
void setShared(int fd, mode_t mode, std::optional<uid_t> owner, std::optional<gid_t> group,
               const STRING& path) {
    if ((owner || group) && fchown(fd, owner.value_or(uid_t(-1)), group.value_or(gid_t(-1))) != 0)
        throw StatWriteError(path);
    // After the owner: changing it clears the set-id bits.
    if (fchmod(fd, mode) != 0) throw StatWriteError(path);
}

// Walks depth first. Symbolic links and entries whose status cannot be read are skipped, and
// non-own entries are left alone. Own folders are opened below the parent descriptor and shared
// before their parent, and own files are opened with openOwnFileIn and given 0660.
void shareTree(int folder, const STRING& path, std::optional<uid_t> owner, std::optional<gid_t> group,
               const OwnEntry& own) {
    for (const std::string& name : namesIn(folder, path)) {
        const STRING below = path + "/" + fromSystemName(name.c_str());
        struct stat st {};
        if (!entryStatus(folder, name, st) || S_ISLNK(st.st_mode)) continue;
        if (S_ISDIR(st.st_mode)) {
            if (isOwn(own, name, true))
                shareTree(openSubfolder(folder, name, below).get(), below, owner, group, own);
        } else if (isOwn(own, name, false)) {
            const Descriptor file = openOwnFileIn(folder, name, O_RDONLY, below);
            setShared(file.get(), sharedFileMode, owner, group, below);
        }
    }
    // Last: a folder the group could not write until now has no entry swapped meanwhile.
    setShared(folder, sharedFolderMode, owner, group, path);
}

// Every entry, own or not, goes through refuseForeignEntry against the device of the folder that
// holds it, since here is read again at each level. Entries whose status cannot be read are passed
// over, and only own folders are descended into.
void refuseForeignTree(int folder, const STRING& path, const OwnEntry& own) {
    struct stat here {};
    if (fstat(folder, &here) != 0) throw OpenReadError(path);
    for (const std::string& name : namesIn(folder, path)) {
        const STRING below = path + "/" + fromSystemName(name.c_str());
        struct stat st {};
        if (!entryStatus(folder, name, st)) continue;
        refuseForeignEntry(st, here.st_dev, below);
        if (S_ISDIR(st.st_mode) && isOwn(own, name, true))
            refuseForeignTree(openSubfolder(folder, name, below).get(), below, own);
    }
}

// Starts at 4096 bytes and doubles the buffer while getgrnam_r reports ERANGE. The returned
// group's strings point into buffer, so the caller's buffer must outlive the result; a missing
// group gives nullopt.
std::optional<group> groupNamed(const std::string& name, std::vector<char>& buffer) {
    group entry{};
    group* found = nullptr;
    buffer.resize(4096);
    while (getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (!found) return std::nullopt;
    return entry;
}

// A user belongs either by being listed among the group's members or by having the group as
// primary group in the password entry, which gr_mem does not list.
bool isMember(const std::string& user, const group& entry) {
    for (char** member = entry.gr_mem; member && *member; ++member)
        if (user == *member) return true;
    const passwd* account = getpwnam(user.c_str());
    return account && account->pw_gid == entry.gr_gid;
}

} // namespace

// Only the walk matters: a link along the path raises inside openFolderWithoutLinks, and the
// returned descriptor is dropped at once.
void refuseLinksAlong(const STRING& path) {
    openFolderWithoutLinks(path);
}

// A negative descriptor means the folder does not exist, which is not an error here. Only entries
// directly inside are checked, not deeper levels.
void refuseLinksIn(const STRING& folder) {
    const Descriptor opened = openFolderWithoutLinks(folder);
    if (opened.get() < 0) return;
    const std::string name = systemName(folder).c_str();
    for (const std::string& entry : namesIn(opened.get(), folder)) {
        struct stat st {};
        if (entryStatus(opened.get(), entry, st) && S_ISLNK(st.st_mode)) linkRefused(name + "/" + entry);
    }
}

void refuseForeignEntries(const STRING& folder, const OwnEntry& own) {
    const Descriptor opened = openFolderWithoutLinks(folder);
    if (opened.get() >= 0) refuseForeignTree(opened.get(), folder, own);
}

// Goes newest first, so deeper folders are undone before the folders above them. The old mode
// comes back only where the current mode still equals the locked one, so a mode set since stays.
// Failures of fstat or fchmod are ignored, and clearing seen lets the same folders be locked
// again.
void FolderLock::restore() {
    for (auto at = locked.rbegin(); at != locked.rend(); ++at) {
        struct stat st {};
        if (fstat(at->folder.get(), &st) == 0 && (st.st_mode & 07777) == at->lockedMode)
            fchmod(at->folder.get(), at->mode);
    }
    locked.clear();
    seen.clear();
}

// A missing folder comes back as a negative descriptor, which lock takes as nothing to do.
void FolderLock::lock(const STRING& folder, std::optional<uid_t> owner, const OwnEntry& own) {
    Descriptor opened = openFolderWithoutLinks(folder);
    if (opened.get() >= 0) lockTree(std::move(opened), folder, owner, own);
}

// The seen set, keyed by device and inode, stops a folder being locked twice; otherwise its locked
// mode would be recorded as the one to restore. As root, a folder owned by neither root nor keeper
// is handed to keeper, and its group is left as it is.
void FolderLock::lockTree(Descriptor folder, const STRING& path, std::optional<uid_t> owner,
                          const OwnEntry& own) {
    struct stat st {};
    if (fstat(folder.get(), &st) != 0) throw StatReadError(path);
    if (!seen.insert({st.st_dev, st.st_ino}).second) return;
    const uid_t keeper = owner.value_or(geteuid());
    if (geteuid() == 0 && st.st_uid != 0 && st.st_uid != keeper &&
        fchown(folder.get(), keeper, gid_t(-1)) != 0)
        throw StatWriteError(path);
    // Only the write bits for group and others are removed: 02775 becomes 02755, and 0777 becomes
    // 0755.
    const mode_t lockedMode = st.st_mode & 07777 & ~mode_t(S_IWGRP | S_IWOTH);
    if (fchmod(folder.get(), lockedMode) != 0) throw StatWriteError(path);
    // The number is read before the descriptor moves into locked, which keeps it open for restore;
    // namesIn and the recursion use the raw number.
    const int fd = folder.get();
    locked.push_back({std::move(folder), mode_t(st.st_mode & 07777), lockedMode});
    for (const std::string& name : namesIn(fd, path)) {
        struct stat entry {};
        if (!entryStatus(fd, name, entry) || !S_ISDIR(entry.st_mode) || !isOwn(own, name, true)) continue;
        const STRING below = path + "/" + fromSystemName(name.c_str());
        lockTree(openSubfolder(fd, name, below), below, owner, own);
    }
}

// Unlike lock, a missing folder is an error here.
void shareFolder(const STRING& folder, std::optional<uid_t> owner, std::optional<gid_t> group,
                 const OwnEntry& own) {
    const Descriptor opened = openFolderWithoutLinks(folder);
    if (opened.get() < 0) throw OpenReadError(folder);
    shareTree(opened.get(), folder, owner, group, own);
}

// An unset or empty variable gives the default.
STRING clubGroupName() {
    const char* name = std::getenv("VESK_CLUB_GROUP");
    return name && *name ? fromSystemName(name) : STRING("clubtill");
}

// Looks the group up first and runs groupadd only when it is absent, then looks again. The group
// counts as made only when groupadd exits with 0 and the second lookup finds it.
gid_t ensureGroup(const STRING& name) {
    const std::string text = systemName(name).c_str();
    std::vector<char> buffer;
    if (auto found = groupNamed(text, buffer)) return found->gr_gid;
    const int status = runProgram({"/usr/sbin/groupadd", "--system", name});
    if (auto found = groupNamed(text, buffer); found && status == 0) return found->gr_gid;
    LibraryException error("Group not made");
    error.addErrorText(name);
    throw error;
}

// Returns at once when the group exists and the user is already a member. Otherwise usermod -a -G
// appends the group to the user's supplementary groups, even when the lookup found no group, and
// only a zero exit counts as success.
void addUserToGroup(const STRING& user, const STRING& group) {
    const std::string login = systemName(user).c_str();
    std::vector<char> buffer;
    const std::optional<struct group> entry = groupNamed(systemName(group).c_str(), buffer);
    if (entry && isMember(login, *entry)) return;
    if (runProgram({"/usr/sbin/usermod", "-a", "-G", group, user}) == 0) return;
    LibraryException error("User not added to the group");
    error.addErrorText(user);
    error.addErrorText(group);
    throw error;
}

} // namespace vesk::os
