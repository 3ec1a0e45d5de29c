/*
 * Opens and makes files below a folder without trusting any name twice. A path is opened level by
 * level, refusing symbolic links, and every later file is reached with openat from that folder's
 * descriptor. Descriptor closes what it holds when it goes or is replaced, so each step of the
 * walk closes the level before it. New files are made with O_EXCL and get their mode through
 * fchmod. writeFileIn builds on createUniqueFileIn to replace a file by writing, syncing and
 * renaming a hidden neighbour.
 */
#include "platform/os/openfolder.h"

#include "core/errors.h"
#include "core/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <vector>

namespace vesk::os {

namespace {

std::vector<std::string> partsOf(const std::string& path) {
    std::vector<std::string> parts;
    // Empty parts are dropped: /a//b/ gives a and b, and / or an empty path gives none.
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

[[noreturn]] void refused(const char* text, const STRING& shown) {
    LibraryException error(text);
    error.addErrorText(shown);
    throw error;
}

} // namespace

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) close(fd);
        fd = other.fd;
        other.fd = -1;
    }
    return *this;
}

Descriptor::~Descriptor() {
    if (fd >= 0) close(fd);
}

Descriptor openFolderWithoutLinks(const STRING& path) {
    const std::string name = systemName(path).c_str();
    Descriptor fd(open(name.starts_with("/") ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string walked = name.starts_with("/") ? "" : ".";
    for (const std::string& part : partsOf(name)) {
        if (fd.get() < 0) return fd;
        walked += "/" + part;
        struct stat st {};
        // A link found here is refused by name. If a link replaces the level after this check,
        // O_NOFOLLOW still makes the open fail, and a descriptor of -1 is returned.
        if (fstatat(fd.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Descriptor();
        if (S_ISLNK(st.st_mode)) refused("Symbolic link refused", fromSystemName(walked.c_str()));
        fd = Descriptor(openat(fd.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return fd;
}

Descriptor openSubfolder(int folder, const std::string& name, const STRING& shown) {
    Descriptor fd(openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) throw OpenReadError(shown);
    return fd;
}

bool entryStatus(int folder, const std::string& name, struct stat& status) {
    return fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

void refuseForeignEntry(const struct stat& status, dev_t device, const STRING& shown) {
    if (S_ISLNK(status.st_mode)) refused("Symbolic link refused", shown);
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        refused("Special file refused (no regular file)", shown);
    if (status.st_dev != device) refused("File of another file system refused", shown);
    // Only regular files must have a single name; a folder passes with any link count.
    if (S_ISREG(status.st_mode) && status.st_nlink != 1)
        refused("File with a second name (a hard link) refused", shown);
}

Descriptor createFileIn(int folder, const std::string& name, mode_t mode, const STRING& shown) {
    // The file is made 0600 and only then given its mode through the descriptor, so the umask does
    // not narrow it; a file that cannot get its mode is removed again.
    Descriptor fd(openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) throw OpenWriteError(shown);
    if (fchmod(fd.get(), mode) != 0) {
        const int cause = errno;
        unlinkat(folder, name.c_str(), 0);
        throw StatWriteError(shown, cause);
    }
    return fd;
}

Descriptor createUniqueFileIn(int folder, const std::string& prefix, mode_t mode, std::string& name,
                              const STRING& shown) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    // sizeof letters counts the closing zero byte, so the range covers the 62 characters and no
    // more.
    std::uniform_int_distribution<size_t> pick(0, sizeof letters - 2);
    // Names that others already took are skipped; after 100 taken names, or on any other failure,
    // it raises.
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix;
        for (int i = 0; i < 6; ++i)
            name += letters[pick(random)];
        Descriptor fd(openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0) {
            if (errno == EEXIST) continue;
            throw OpenWriteError(shown);
        }
        if (fchmod(fd.get(), mode) != 0) {
            const int cause = errno;
            unlinkat(folder, name.c_str(), 0);
            throw StatWriteError(shown, cause);
        }
        return fd;
    }
    throw OpenWriteError(shown, EEXIST);
}

Descriptor openOwnFileIn(int folder, const std::string& name, int flags, const STRING& shown) {
    struct stat here {};
    if (fstat(folder, &here) != 0) throw OpenReadError(shown);
    // O_NONBLOCK keeps an open of a FIFO from waiting for a writer; O_NOFOLLOW makes a link fail
    // with ELOOP, which is reported as a refused link.
    Descriptor fd(openat(folder, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ELOOP) refused("Symbolic link refused", shown);
        throw OpenReadError(shown);
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) throw OpenReadError(shown);
    // refuseForeignEntry would accept a folder, so folders are refused here first.
    if (S_ISDIR(st.st_mode)) refused("Special file refused (no regular file)", shown);
    refuseForeignEntry(st, here.st_dev, shown);
    return fd;
}

Descriptor openPrivateFolder(const STRING& path) {
    Descriptor fd(open(systemName(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0) return Descriptor();
    if ((st.st_uid != geteuid() && st.st_uid != 0) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return Descriptor();
    return fd;
}

void writeFileIn(int folder, const std::string& name, const std::string& bytes, mode_t mode,
                 const STRING& shown) {
    std::string temporary;
    // The new file's name hides it beside the target: config becomes .config. plus six characters,
    // such as .config.aB3xYz.
    const Descriptor file = createUniqueFileIn(folder, "." + name + ".", mode, temporary, shown);
    try {
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t put = write(file.get(), bytes.data() + done, bytes.size() - done);
            // A short write continues from where it stopped, and an interrupted write is retried.
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) throw WriteError(shown);
            done += size_t(put);
        }
        if (fsync(file.get()) != 0) throw WriteError(shown);
        // The data reaches the disk before the rename, so the name shows either the old file or
        // the whole new one; on any failure the new file is removed.
        if (renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) throw WriteError(shown);
    } catch (...) {
        unlinkat(folder, temporary.c_str(), 0);
        throw;
    }
    // Syncing the folder makes the rename itself last.
    fsync(folder);
}

} // namespace vesk::os
