#include "core/safefile.h"

#include "core/errors.h"
#include "core/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace vesk {
namespace {

STRING newFileOf(const STRING& target) {
    return target + ".new";
}
STRING backupOf(const STRING& target) {
    return target + ".backup";
}

STRING writtenFileOf(const STRING& target, int mode) {
    return mode == 1 || mode == 3 ? newFileOf(target) : target;
}

void syncPath(const STRING& path, int flags, const STRING& named) {
    const int fd = ::open(systemName(path).c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0 || fsync(fd) != 0) {
        int error = errno;
        if (fd >= 0) ::close(fd);
        throw WriteError(named, error);
    }
    ::close(fd);
}

// The file's content reaches the disk before it takes the target's name.
void syncFile(const STRING& file) {
    syncPath(file, 0, file);
}

// And the folder's entries after the rename, so a power cut finds the old or the new file.
void syncFolder(const STRING& target) {
    const int slash = target.searchCharBackward('/');
    const STRING folder = slash < 0 ? STRING(".") : slash == 0 ? STRING("/") : target.leftString(slash);
    syncPath(folder, O_DIRECTORY, target);
}

// One rename, so the target is either the old file or the new one, never missing.
void moveOver(const STRING& from, const STRING& target) {
    if (renameFile(from, target) != 0) {
        int error = errno;
        throw WriteError(target, error);
    }
}

// The backup gets a second name of the old target, which stays in place meanwhile.
void keepBackup(const STRING& target) {
    STRING backup = backupOf(target);
    removeFile(backup);
    if (link(systemName(target).c_str(), systemName(backup).c_str()) != 0 && errno != ENOENT) {
        int error = errno;
        throw WriteError(backup, error);
    }
}

// A fresh, empty file of its own beside the target, named after it.
STRING freshFileBeside(const STRING& target) {
    const STRING bytes = systemName(target);
    const int slash = bytes.searchCharBackward('/');
    std::string name = bytes.leftString(slash + 1).c_str();
    name += ".";
    name += bytes.c_str() + slash + 1;
    name += ".XXXXXX";
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        throw OpenWriteError(target, error);
    }
    ::close(fd);
    return fromSystemName(name.c_str());
}

// The error number of the write that failed, 0 when all bytes were written.
int writeAll(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return 0;
}

} // namespace

void publishFile(const STRING& target, const std::function<void(const STRING& fresh)>& write) {
    const STRING fresh = freshFileBeside(target);
    try {
        write(fresh);
        syncPath(fresh, 0, target);
        moveOver(fresh, target);
        syncFolder(target);
    } catch (...) {
        removeFile(fresh);
        throw;
    }
}

void publishFile(const STRING& target, const STRING& bytes) {
    publishFile(target, [&](const STRING& fresh) {
        const int fd = ::open(systemName(fresh).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            int error = errno;
            throw OpenWriteError(target, error);
        }
        int error = writeAll(fd, bytes.c_str(), bytes.strlen());
        if (::close(fd) != 0 && error == 0) error = errno;
        if (error != 0) throw WriteError(target, error);
    });
}

STRING prepareSafeWrite(const STRING& target, int mode) {
    switch (mode) {
    case 1:
    case 3:
        return newFileOf(target);
    case 2:
        copyFile(target, backupOf(target));
        return target;
    default:
        return target;
    }
}

void commitSafeWrite(const STRING& target, int mode) {
    syncFile(writtenFileOf(target, mode));
    if (mode == 3) keepBackup(target);
    if (mode == 1 || mode == 3) moveOver(newFileOf(target), target);
    syncFolder(target);
}

void rollbackSafeWrite(const STRING& target, int mode) {
    if (mode == 2) {
        copyFile(backupOf(target), target);
        removeFile(backupOf(target));
    }
    if (mode >= 1 && mode <= 3) removeFile(newFileOf(target));
}

TextModeBuffer::int_type TextModeBuffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

std::streamsize TextModeBuffer::xsputn(const char* text, std::streamsize n) {
    std::streamsize done = 0;
    while (done < n) {
        const char* lineFeed = static_cast<const char*>(std::memchr(text + done, '\n', n - done));
        std::streamsize chunk = lineFeed ? lineFeed - (text + done) : n - done;
        if (!put(text + done, chunk)) return done;
        done += chunk;
        if (lineFeed) {
            if (!put("\r\n", 2)) return done;
            ++done;
        }
    }
    return done;
}

// The cause is read as the write fails, before closing the file can change errno.
int TextModeBuffer::sync() {
    const int result = sink->pubsync();
    if (result != 0 && error == 0) error = errno ? errno : EIO;
    return result;
}

bool TextModeBuffer::put(const char* text, std::streamsize n) {
    if (n == 0 || sink->sputn(text, n) == n) return true;
    if (error == 0) error = errno ? errno : EIO;
    return false;
}

basic_ofstream<char>::basic_ofstream(const STRING& target, int mode)
    : mode(mode), target(target), textMode(std::basic_ofstream<char>::rdbuf()) {
    STRING file = prepareSafeWrite(target, mode);
    // Set before opening: replacing the buffer clears the stream state.
    std::basic_ios<char>::rdbuf(&textMode);
    errno = 0;
    open(systemName(file).c_str(), std::ios::out);
    if (is_open()) return;
    const int error = errno ? errno : EIO;
    // Nothing was written: only a backup made for it is left to remove.
    if (mode == 2) removeFile(backupOf(target));
    this->target = STRING();
    throw OpenWriteError(file, error);
}

basic_ofstream<char>::~basic_ofstream() {
    if (target.isEmpty()) return;
    close();
    // A destructor cannot raise: when the backup cannot be copied back, it stays.
    try {
        rollbackSafeWrite(target, mode);
    } catch (const std::exception&) {
    }
}

void basic_ofstream<char>::commit() {
    bool opened = is_open();
    if (opened) flush();
    close();
    int closeError = errno;
    if (target.isEmpty()) return;
    STRING pending = std::exchange(target, STRING());
    try {
        if (opened && fail())
            throw WriteError(pending, textMode.getError() ? textMode.getError() : closeError);
        commitSafeWrite(pending, mode);
    } catch (const LibraryException&) {
        // The failure is what the caller needs to hear, not a roll-back's trouble.
        try {
            rollbackSafeWrite(pending, mode);
        } catch (const LibraryException&) {
        }
        throw;
    }
}

} // namespace vesk
