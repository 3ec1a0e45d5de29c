#include "core/files.h"

#include "core/charset.h"
#include "core/errors.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace vesk {
namespace {

constexpr size_t copyBlockSize = 4194304;

STRING withSlashes(const STRING& path) {
    STRING result(path);
    result.replaceChar('\\', '/');
    return result;
}

// The folder part of a path: "" without a separator, "/" for the root.
std::string folderOf(const std::string& path) {
    size_t cut = path.rfind('/');
    if (cut == std::string::npos) return std::string();
    return cut == 0 ? std::string("/") : path.substr(0, cut);
}

CI_STRING environmentFolder(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return CI_STRING();
    std::string folder(value);
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return fromSystemName(folder.c_str());
}

} // namespace

STRING systemName(const STRING& name) {
    return withSlashes(name.getCharSet() == CHARSET_UTF8 ? name : encodeUTF8(name));
}

STRING fromSystemName(const char* bytes) {
    uSTRING wide;
    wide.decodeUtf8(STRING(bytes));
    return wide.toString();
}

int checkAccess(const STRING& path, int mode) {
    int kind = exists(path);
    if (kind == 0) {
        errno = ENOENT;
        return -1;
    }
    if (kind == 2 || mode == 0) return 0;
    // Appending opens for writing without touching the content.
    STDfile file(openFile(path, (mode & 2) ? "a+" : "r"));
    return file ? 0 : -1;
}

FILE* openFile(const STRING& name, const char* mode) {
    return std::fopen(systemName(name).c_str(), mode);
}

int removeFile(const STRING& name) {
    return unlink(systemName(name).c_str());
}

int renameFile(const STRING& oldName, const STRING& newName) {
    return std::rename(systemName(oldName).c_str(), systemName(newName).c_str());
}

int setModificationTime(const STRING& name, std::time_t accessTime, std::time_t modificationTime) {
    const struct timespec times[2] = {{accessTime, 0}, {modificationTime, 0}};
    return utimensat(AT_FDCWD, systemName(name).c_str(), times, 0);
}

int changeDirectory(const STRING& path) {
    return chdir(systemName(path).c_str());
}

void fileStatus(DirectoryEntry& entry) {
    if (int error = entry.readStatus(AT_FDCWD, systemName(entry.fileName).c_str(), true))
        throw OpenReadError(entry.fileName, error);
}

namespace {

// Makes the folder mode 0700 when missing: 0, else the error number why it cannot be made.
int makeFolder(const std::string& path) {
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST ? 0 : errno;
}

// A link, another user's folder or anything but a folder is refused, and a
// folder of ours that others may enter is closed.
void checkPrivateSystemFolder(const std::string& path) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid())
        throw MakeDirectoryError(fromSystemName(path.c_str()), EPERM);
    if ((status.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) {
        const int error = errno;
        throw MakeDirectoryError(fromSystemName(path.c_str()), error);
    }
}

void makePrivateSystemFolder(const std::string& path) {
    if (const int error = makeFolder(path)) throw MakeDirectoryError(fromSystemName(path.c_str()), error);
    checkPrivateSystemFolder(path);
}

// The folder under which the private temporary folder is made: the runtime
// folder, which only the user can enter, else the user's cache folder, made
// when missing. Empty when there is none or the cache folder cannot be made
// (a read-only home).
std::string privateFolderParent() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat status;
    if (runtime && *runtime == '/' && ::stat(runtime, &status) == 0 && S_ISDIR(status.st_mode))
        return runtime;
    if (const char* value = std::getenv("XDG_CACHE_HOME"); value && *value == '/')
        return makeFolder(value) == 0 ? value : std::string();
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') {
        const passwd* user = getpwuid(geteuid());
        home = user ? user->pw_dir : nullptr;
    }
    if (!home || *home != '/') return std::string();
    const std::string cache = std::string(home) + "/.cache";
    return makeFolder(cache) == 0 ? cache : std::string();
}

} // namespace

CI_STRING tempDirectory() {
    for (const char* name : {"TEMP", "TMPDIR"}) {
        CI_STRING folder = environmentFolder(name);
        if (!folder.isEmpty()) return folder;
    }
    std::string folder = privateFolderParent();
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (!folder.empty()) folder += "/clubtill";
    // Where neither can be made, a folder of the user's own in the shared one.
    if (folder.empty() || makeFolder(folder) != 0) {
        folder = "/tmp/clubtill-" + std::to_string(geteuid());
        if (const int error = makeFolder(folder)) {
            MakeDirectoryError failure(fromSystemName(folder.c_str()), error);
            failure.addErrorText("TEMP or TMPDIR names the temporary folder, else XDG_RUNTIME_DIR, "
                                 "XDG_CACHE_HOME or HOME the folder it is made in");
            throw failure;
        }
    }
    checkPrivateSystemFolder(folder);
    return fromSystemName(folder.c_str());
}

void makePrivateFolder(const STRING& path) {
    makePrivateSystemFolder(systemName(path).c_str());
}

bool isPrivateFolder(const STRING& path) {
    struct stat status;
    return ::stat(systemName(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           (status.st_uid == geteuid() || status.st_uid == 0) && (status.st_mode & 022) == 0;
}

CI_STRING currentDirectory() {
    std::vector<char> buffer(4096);
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE) return CI_STRING();
        buffer.resize(buffer.size() * 2);
    }
    return fromSystemName(buffer.data());
}

void makeDirectory(const STRING& path) {
    if (mkdir(systemName(path).c_str(), 0777) != 0) {
        int error = errno;
        throw MakeDirectoryError(path, error);
    }
}

CI_STRING fullPath(const STRING& base, const STRING& relative) {
    std::string rest = systemName(relative).c_str();
    if (base.isEmpty() || rest[0] == '/') return fromSystemName(rest.c_str());
    std::string folder = folderOf(systemName(base).c_str());
    // A base without a folder lies in the current folder, and so does the result.
    if (folder.empty()) return fromSystemName(rest.c_str());
    while (rest.starts_with("../")) {
        rest.erase(0, 3);
        if (!folderOf(folder).empty()) folder = folderOf(folder);
    }
    if (!rest.empty()) {
        if (folder.back() != '/') folder += '/';
        folder += rest;
    }
    return fromSystemName(folder.c_str());
}

namespace {

// Each copy has its own block, so copies on several threads never share one.
std::unique_ptr<char[]> copyBuffer() {
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[copyBlockSize]);
    if (!buffer) throw AllocError();
    return buffer;
}

// Copies the content; returns 0, or the error number of the failed call and
// whether it was the read.
int copyContent(FILE* source, FILE* destination, char* buffer, bool& readFailed) {
    size_t n;
    do {
        n = std::fread(buffer, 1, copyBlockSize, source);
        if (std::ferror(source)) {
            readFailed = true;
            return errno;
        }
        if (std::fwrite(buffer, 1, n, destination) != n) return errno;
    } while (n == copyBlockSize);
    return 0;
}

void copyDate(const STRING& source, const STRING& destination) {
    DirectoryEntry status;
    int error = status.readStatus(AT_FDCWD, systemName(source).c_str(), false);
    if (error == 0) {
        std::time_t written = status.modificationTime.secondsSince1970();
        std::time_t accessed = status.accessTime.secondsSince1970();
        if (setModificationTime(destination, accessed > written ? accessed : written, written) != 0)
            error = errno;
    }
    if (error) throw DateError(destination, error);
}

// Opening a file onto itself for writing would empty it.
bool sameFile(const STRING& a, const STRING& b) {
    struct stat first, second;
    return ::stat(systemName(a).c_str(), &first) == 0 && ::stat(systemName(b).c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace

std::string readFileBytes(const STRING& name) {
    STDfile file(openFile(name, "rb"));
    if (!file) {
        int error = errno;
        throw OpenReadError(name, error);
    }
    std::string bytes;
    char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file.get())) > 0)
        bytes.append(block, n);
    if (std::ferror(file.get())) throw OpenReadError(name, EIO);
    return bytes;
}

void copyFile(const STRING& source, const STRING& destination) {
    std::unique_ptr<char[]> buffer = copyBuffer();
    DirectoryEntry status;
    status.fileName = source;
    fileStatus(status);
    STDfile in(openFile(source, "rb"));
    if (!in) {
        int error = errno;
        throw OpenReadError(source, error);
    }
    if (sameFile(source, destination)) throw OpenWriteError(destination, EINVAL);
    STDfile out(openFile(destination, "wb"));
    if (!out) {
        int error = errno;
        throw OpenWriteError(destination, error);
    }
    bool readFailed = false;
    int error = copyContent(in.get(), out.get(), buffer.get(), readFailed);
    if (out.close() != 0 && error == 0) error = errno;
    if (error) {
        removeFile(destination);
        if (readFailed) throw OpenReadError(source, error);
        throw WriteError(destination, error);
    }
    in.close();
    copyDate(source, destination);
}

} // namespace vesk
