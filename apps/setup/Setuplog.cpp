/*
 * Writes setup.log lines through a raw descriptor. Writing to a log that is not open does nothing,
 * and opening again first closes the previous descriptor.
 */
#include "apps/setup/Setuplog.h"

#include "core/charset.h"
#include "core/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

using namespace vesk;

bool SetupLog::open(const STRING& path) {
    close();
    // O_TRUNC empties an old log, O_NOFOLLOW refuses a link at the name, and O_CLOEXEC keeps the
    // descriptor from programs the run starts.
    descriptor =
        ::open(systemName(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    return descriptor >= 0;
}

void SetupLog::close() {
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
}

void SetupLog::write(const char* sourceFile, int sourceLine, const STRING& message) {
    if (descriptor < 0) return;
    std::string line = sourceFile + std::to_string(sourceLine) + encodeUTF8(message).c_str() + "\r\n";
    // The log serves to follow a run; a line the disk refuses does not stop it.
    for (size_t done = 0; done < line.size();) {
        ssize_t n = ::write(descriptor, line.data() + done, line.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}
