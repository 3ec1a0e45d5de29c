/*
 * Asks the system about the running process: the program's path comes from the /proc/self/exe
 * link, its folder is cut from that path, and the user name comes from the password database for
 * the effective user.
 */
#include "platform/os/system.h"

#include "core/errors.h"
#include "core/files.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace vesk::os {

// readlink writes no terminating null and fills the whole buffer when the path may be cut off. The
// buffer therefore doubles until the length is below its size: a 300-byte path fails at 256 and
// fits at 512.
STRING programFile() {
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            LibraryException error("Program File Unknown");
            error.addSystemError(errno);
            throw error;
        }
        if (static_cast<size_t>(n) < buffer.size()) {
            buffer[n] = 0;
            return fromSystemName(buffer.data());
        }
        buffer.resize(buffer.size() * 2);
    }
}

STRING programFolder() {
    STRING file = programFile();
    return file.leftString(file.searchCharBackward('/'));
}

// Starts at the size sysconf suggests, or 1024 when it gives none, and doubles on ERANGE.
STRING userName() {
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 1024);
    passwd entry{};
    passwd* found = nullptr;
    while (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    return found ? fromSystemName(found->pw_name) : STRING();
}

} // namespace vesk::os
