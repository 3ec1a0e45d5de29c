#pragma once
// The security of a file: owner, group, mode bits and the POSIX access ACL
// (the extended attribute "system.posix_acl_access"), captured from one file
// and set on another, so that a replaced file keeps what its administrator gave it.

#include "core/strings.h"

#include <sys/types.h>

#include <optional>
#include <string>

namespace vesk::os {

class FileSecurity {
public:
    // Captures the file's security without following a link; raises
    // StatReadError with the path and the cause when it cannot be read.
    explicit FileSecurity(const STRING& path);

    // Sets the captured security on the file (never through a link): owner and
    // group where they differ, the mode, and the ACL, which is removed there
    // when the captured file had none. Raises StatWriteError with the path and the cause.
    void applyTo(const STRING& path) const;
    // The same through an open descriptor of the file; the path only names it in an error.
    void applyTo(int fd, const STRING& path) const;

    uid_t owner() const { return ownerId; }
    gid_t group() const { return groupId; }
    mode_t mode() const { return modeBits; }
    // The ACL attribute's bytes; nothing when the file has no ACL.
    const std::optional<std::string>& acl() const { return aclBytes; }

private:
    uid_t ownerId;
    gid_t groupId;
    mode_t modeBits;
    std::optional<std::string> aclBytes;
};

} // namespace vesk::os
