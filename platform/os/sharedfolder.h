#pragma once
// Folders that root prepares for the users of a group (the club's data), done
// so that nothing a user can change is ever followed: every folder is opened
// one name at a time from "/" without following a symbolic link, and owners
// and modes are set through the opened descriptors.

#include "core/strings.h"

#include <sys/types.h>

#include <optional>

namespace vesk::os {

// Raises LibraryException "Symbolic link refused" with the path when a level
// of the path that exists is a symbolic link; a missing level ends the check.
void refuseLinksAlong(const STRING& path);

// Raises LibraryException "Symbolic link refused" with the entry's path when
// an entry directly in the folder is a symbolic link; nothing when the folder
// does not exist.
void refuseLinksIn(const STRING& folder);

// Gives the folder and everything below it the group (and the owner, when
// given): folders 02770, files 0660. Links below are left as they are.
// Raises LibraryException "Symbolic link refused" for a link along the
// folder's path, StatWriteError when an owner or a mode cannot be set.
void shareFolder(const STRING& folder, std::optional<uid_t> owner, std::optional<gid_t> group);

// The group of the club's users: $VESK_CLUB_GROUP, else "clubtill".
STRING clubGroupName();

// The group's id, the group made (a system group) when it does not exist yet.
// Raises LibraryException "Group not made" with the name when it cannot be made.
gid_t ensureGroup(const STRING& name);

// Adds the user to the group unless they belong to it already. Raises
// LibraryException "User not added to the group" when that fails.
void addUserToGroup(const STRING& user, const STRING& group);

} // namespace vesk::os
