#include "dbtools/schema/tempfile.h"

#include "core/errors.h"
#include "core/files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace vesk::vcl {
namespace {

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

STRING temporaryPath(const STRING& fileName) {
    return tempDirectory() + "/" + fileName;
}

void writeTemporaryFile(const STRING& fileName, const STRING& bytes) {
    const STRING target = temporaryPath(fileName);
    std::string fresh = systemName(temporaryPath("." + fileName + ".XXXXXX")).c_str();
    int fd = mkostemp(fresh.data(), O_CLOEXEC);
    if (fd < 0) throw OpenWriteError(target);
    int error = writeAll(fd, bytes.c_str(), bytes.strlen());
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(fresh.c_str(), systemName(target).c_str()) == 0) return;
    if (error == 0) error = errno;
    ::unlink(fresh.c_str());
    throw WriteError(target, error);
}

} // namespace vesk::vcl
