#pragma once
// File-system functions on STRING names. Names reach the system as UTF-8
// bytes with "/" as separator ("\" is read as "/"); names the system gives
// back come in as Windows-1252 text when every character fits, else UTF-8.

#include "core/dirlist.h"
#include "core/strings.h"

#include <cstdio>
#include <ctime>
#include <string>

namespace vesk {

// The bytes a name goes to the system with.
STRING systemName(const STRING& name);
// A name the system gave back, as the library's text. Every name from outside
// (arguments, the environment, files of names, compiled-in paths) enters
// through here, as its bytes are UTF-8, never as plain Windows-1252 text.
STRING fromSystemName(const char* bytes);

// Owns one stream of the run-time library and closes it when destroyed.
class STDfile {
public:
    explicit STDfile(FILE* f = nullptr) : file(f) {}
    STDfile(const STDfile&) = delete;
    STDfile& operator=(const STDfile&) = delete;
    ~STDfile() { close(); }

    FILE* get() const { return file; }
    explicit operator bool() const { return file != nullptr; }
    // 0 on success (or when nothing is open), else EOF with errno set.
    int close() {
        if (!file) return 0;
        int result = std::fclose(file);
        file = nullptr;
        return result;
    }

private:
    FILE* file;
};

// 0 when the access (2 write, 4 read, 0 existence) is allowed, else -1 with errno.
int checkAccess(const STRING& path, int mode);
FILE* openFile(const STRING& name, const char* mode);
// The following return 0 on success, else -1 with errno set.
int removeFile(const STRING& name);
int renameFile(const STRING& oldName, const STRING& newName);
// Times in seconds since 1970. There is no creation time to set here.
int setModificationTime(const STRING& name, std::time_t accessTime, std::time_t modificationTime);
int changeDirectory(const STRING& path);

// Fills the entry named by entry.fileName; raises OpenReadError when it cannot be read.
void fileStatus(DirectoryEntry& entry);

// $TEMP, else $TMPDIR, else a folder of this user's own:
// $XDG_RUNTIME_DIR/clubtill, else clubtill in the user's cache folder
// ($XDG_CACHE_HOME, else ~/.cache), else (where that cannot be made, as in a
// read-only home) /tmp/clubtill-<uid>; made mode 0700; without a trailing "/".
// Raises MakeDirectoryError when no folder can be made (naming the variables
// that choose it), or the folder is a link or belongs to another user.
CI_STRING tempDirectory();
// Makes the folder mode 0700 when missing, and closes it to others when it is
// ours; a link, another user's folder or anything but a folder raises
// MakeDirectoryError.
void makePrivateFolder(const STRING& path);
// Whether the folder belongs to this user (or the system) and no one else may write in it.
bool isPrivateFolder(const STRING& path);
CI_STRING currentDirectory();
// Makes one directory (not its parents); raises MakeDirectoryError.
void makeDirectory(const STRING& path);

// The relative path resolved against the folder of base: leading "../" parts
// climb, an absolute path or an empty base gives the relative path itself.
CI_STRING fullPath(const STRING& base, const STRING& relative);

// The whole file's bytes; raises OpenReadError when it cannot be opened or read.
std::string readFileBytes(const STRING& name);

// Copies the content and the modification time. A failure leaves no partial
// destination; a destination left after a failed date setting is complete.
void copyFile(const STRING& source, const STRING& destination);

} // namespace vesk
