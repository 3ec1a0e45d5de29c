#include "dbtools/schema/tempfile.h"

#include "core/files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace vesk::vcl {
namespace {

bool writeAll(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

STRING temporaryPath(const STRING& fileName) {
    return tempDirectory() + "/" + fileName;
}

bool writeTemporaryFile(const STRING& fileName, const STRING& bytes) {
    std::string fresh = systemName(temporaryPath("." + fileName + ".XXXXXX")).c_str();
    int fd = mkostemp(fresh.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool written = writeAll(fd, bytes.c_str(), bytes.strlen());
    written = ::close(fd) == 0 && written;
    if (written && ::rename(fresh.c_str(), systemName(temporaryPath(fileName)).c_str()) == 0) return true;
    ::unlink(fresh.c_str());
    return false;
}

} // namespace vesk::vcl
