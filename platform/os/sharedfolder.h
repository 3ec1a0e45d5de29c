#pragma once
// Folders that root prepares for the users of a group (the club's data), done
// so that nothing a user can change is ever followed: every folder is opened
// one name at a time from "/" without following a symbolic link, and owners
// and modes are set through the opened descriptors.

#include "core/strings.h"
#include "platform/os/openfolder.h"

#include <sys/types.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vesk::os {

// Raises LibraryException "Symbolic link refused" with the path when a level
// of the path that exists is a symbolic link; a missing level ends the check.
void refuseLinksAlong(const STRING& path);

// Raises LibraryException "Symbolic link refused" with the entry's path when
// an entry directly in the folder is a symbolic link; nothing when the folder
// does not exist.
void refuseLinksIn(const STRING& folder);

// Whether an entry of a shared folder, by its name, is one the installation
// makes or the programs use; an empty test takes every entry as such.
using OwnEntry = std::function<bool(const std::string& name, bool folder)>;

// Raises LibraryException naming the first entry in the folder, or in its own
// folders below, that no file of the installation can be (a symbolic link, a
// special file, a file with a second name, one of another file system; see
// refuseForeignEntry). Nothing when the folder does not exist.
void refuseForeignEntries(const STRING& folder, const OwnEntry& own);

// The folder and its own folders below, closed to the group and to others
// while root works in them: their write bits are taken, and as root a folder
// that is neither root's nor the owner's becomes the owner's (root's when no
// owner is given), so that nobody but root and the owner can give them back.
class FolderLock {
public:
    FolderLock() = default;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock() { restore(); }
    // Nothing when the folder does not exist; a folder locked already is passed over.
    void lock(const STRING& folder, std::optional<uid_t> owner, const OwnEntry& own);
    // Each locked folder gets its mode back, unless it was given another since.
    void restore();

private:
    void lockTree(Descriptor folder, const STRING& path, std::optional<uid_t> owner, const OwnEntry& own);

    struct Locked {
        Descriptor folder;
        mode_t mode;
        mode_t lockedMode;
    };
    std::vector<Locked> locked;
    std::set<std::pair<dev_t, ino_t>> seen;
};

// Gives the folder and its own entries below the group (and the owner, when
// given): folders 02770, files 0660; other entries are left as they are. Each
// file is changed through a descriptor opened without following a link and
// without blocking, and only when it is a regular file with a single name on
// the folder's device; anything else is refused (LibraryException naming it).
// Raises LibraryException "Symbolic link refused" for a link along the
// folder's path, StatWriteError when an owner or a mode cannot be set.
void shareFolder(const STRING& folder, std::optional<uid_t> owner, std::optional<gid_t> group,
                 const OwnEntry& own = {});

// The group of the club's users: $VESK_CLUB_GROUP, else "clubtill".
STRING clubGroupName();

// The group's id, the group made (a system group) when it does not exist yet.
// Raises LibraryException "Group not made" with the name when it cannot be made.
gid_t ensureGroup(const STRING& name);

// Adds the user to the group unless they belong to it already. Raises
// LibraryException "User not added to the group" when that fails.
void addUserToGroup(const STRING& user, const STRING& group);

} // namespace vesk::os
