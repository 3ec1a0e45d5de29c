/*
 * Captures a file's owner, group, permission bits and POSIX access ACL (as the raw extended
 * attribute) and puts them onto another file, by path or by open descriptor. Symbolic links are
 * refused on both sides, and failures raise StatReadError or StatWriteError.
 */
#include "platform/os/filesecurity.h"

#include "core/errors.h"
#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

namespace vesk::os {

namespace {

constexpr const char* aclAttribute = "system.posix_acl_access";

// No ACL, or a file system that keeps none.
bool noAcl(int error) {
    return error == ENODATA || error == ENOTSUP;
}

} // namespace

FileSecurity::FileSecurity(const STRING& path) {
    const STRING name = systemName(path);
    struct stat st {};
    if (lstat(name.c_str(), &st) != 0) throw StatReadError(path);
    if (S_ISLNK(st.st_mode)) throw StatReadError(path, ELOOP);
    ownerId = st.st_uid;
    groupId = st.st_gid;
    // 07777 keeps the permission, set-id and sticky bits and drops the file-type bits.
    modeBits = st.st_mode & 07777;
    // The first call with no buffer asks for the size and the second reads; the size may shrink
    // between the calls, hence the resize.
    ssize_t size = lgetxattr(name.c_str(), aclAttribute, nullptr, 0);
    if (size < 0) {
        // A missing ACL leaves aclBytes empty, which applyTo takes as: remove any ACL the target
        // has.
        if (!noAcl(errno)) throw StatReadError(path);
        return;
    }
    std::string bytes(static_cast<size_t>(size), '\0');
    size = lgetxattr(name.c_str(), aclAttribute, bytes.data(), bytes.size());
    if (size < 0) throw StatReadError(path);
    bytes.resize(static_cast<size_t>(size));
    aclBytes = bytes;
}

void FileSecurity::applyTo(const STRING& path) const {
    const STRING name = systemName(path);
    struct stat st {};
    if (lstat(name.c_str(), &st) != 0) throw StatWriteError(path);
    if (S_ISLNK(st.st_mode)) throw StatWriteError(path, ELOOP);
    // AT_SYMLINK_NOFOLLOW changes the entry itself; the owner is changed only when it differs, so
    // an equal owner needs no chown at all.
    if ((st.st_uid != ownerId || st.st_gid != groupId) &&
        fchownat(AT_FDCWD, name.c_str(), ownerId, groupId, AT_SYMLINK_NOFOLLOW) != 0)
        throw StatWriteError(path);
    // After the owner: changing it clears the set-id bits.
    if (chmod(name.c_str(), modeBits) != 0) throw StatWriteError(path);
    if (aclBytes) {
        if (lsetxattr(name.c_str(), aclAttribute, aclBytes->data(), aclBytes->size(), 0) != 0)
            throw StatWriteError(path);
    } else if (lremovexattr(name.c_str(), aclAttribute) != 0 && !noAcl(errno)) {
        throw StatWriteError(path);
    }
}

// By descriptor, every change hits the same open file, whatever the name points to meanwhile.
void FileSecurity::applyTo(int fd, const STRING& path) const {
    struct stat st {};
    if (fstat(fd, &st) != 0) throw StatWriteError(path);
    if ((st.st_uid != ownerId || st.st_gid != groupId) && fchown(fd, ownerId, groupId) != 0)
        throw StatWriteError(path);
    if (fchmod(fd, modeBits) != 0) throw StatWriteError(path);
    if (aclBytes) {
        if (fsetxattr(fd, aclAttribute, aclBytes->data(), aclBytes->size(), 0) != 0)
            throw StatWriteError(path);
    } else if (fremovexattr(fd, aclAttribute) != 0 && !noAcl(errno)) {
        throw StatWriteError(path);
    }
}

} // namespace vesk::os
