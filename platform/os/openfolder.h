#pragma once
// Files that root makes or changes in a folder that others may write: the
// folder is opened one name at a time without following a symbolic link, and
// every file in it is made or opened relative to that descriptor and changed
// only through the descriptor it was opened with, never reopened by its name.
// No open of a name that others may have made ever blocks.

#include "core/strings.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace vesk::os {

// A descriptor, closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd(other.fd) { other.fd = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();
    int get() const { return fd; }

private:
    int fd;
};

// The folder opened one level at a time from "/" (or from the current folder
// for a relative path). Raises LibraryException "Symbolic link refused" naming
// the level that is a link; a missing level gives a descriptor of -1 with errno set.
Descriptor openFolderWithoutLinks(const STRING& path);

// A folder directly in the opened folder, not through a link; raises
// OpenReadError naming it when it is missing or no folder.
Descriptor openSubfolder(int folder, const std::string& name, const STRING& shown);

// The entry at the name, not following a link; false when there is none.
bool entryStatus(int folder, const std::string& name, struct stat& status);

// Raises LibraryException naming the entry ("shown") unless it is a regular
// file with a single name on the given device, or a folder there: a special
// file (FIFO, socket, device), a file with a second name (a hard link) or one
// of another file system is never the installation's.
void refuseForeignEntry(const struct stat& status, dev_t device, const STRING& shown);

// A new file of the name, made with O_CREAT|O_EXCL|O_NOFOLLOW and given the
// mode through its descriptor, whatever the umask. Raises OpenWriteError naming it.
Descriptor createFileIn(int folder, const std::string& name, mode_t mode, const STRING& shown);

// A new file of a name beginning with prefix and six characters of its own,
// made as createFileIn does; name receives the name made.
Descriptor createUniqueFileIn(int folder, const std::string& prefix, mode_t mode, std::string& name,
                              const STRING& shown);

// An existing file opened without following a link and without blocking, then
// checked through its descriptor as refuseForeignEntry checks: the folder's device.
Descriptor openOwnFileIn(int folder, const std::string& name, int flags, const STRING& shown);

// The folder opened (its last level not through a link) when it is a folder
// that only its user may write: the user's own or root's, writable by neither
// group nor others. A descriptor of -1 when it is not, or is missing.
Descriptor openPrivateFolder(const STRING& path);

// The bytes as the file of the name in the opened folder: written to a new
// file made as createUniqueFileIn does, forced to disk and renamed over the name.
// Raises OpenWriteError or WriteError naming it ("shown").
void writeFileIn(int folder, const std::string& name, const std::string& bytes, mode_t mode,
                 const STRING& shown);

} // namespace vesk::os
