/*
 * Lists the entries of one folder that match a wildcard into a sorted DirectoryList, and answers
 * whether a path names a file or a folder. dirlist splits the pattern at its last '/' into the
 * folder to open and the name pattern, and saves the folder with its trailing '/' in `folder` for
 * removeInaccessible. Each name read is decoded from UTF-8, tested by NameMatcher and then filled
 * by readStatus, relative to the open folder's descriptor. The list's order comes from
 * DirectoryEntry::compare: the chosen key first, then the name without regard to case.
 */
#include "core/dirlist.h"

#include "core/charset.h"
#include "core/errors.h"
#include "core/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace vesk {
namespace {

// Gives -1, 0 or 1 without subtracting, which could overflow for 64-bit sizes; a=5, b=3 gives
// 1-0=1.
template <typename T> int threeWay(const T& a, const T& b) {
    return (a > b) - (a < b);
}

// Compares whole seconds since 1970 only, so two times with different offsets are ordered by their
// instant.
int compareTimes(const DateTime& a, const DateTime& b) {
    return threeWay(a.secondsSince1970(), b.secondsSince1970());
}

// Returns 0 when the key does not separate the two. byName has no case and falls to default, so
// compare orders those entries by name alone. directoriesFirst gives -1 when only a is a
// directory, which puts directories before files.
int compareKeys(const DirectoryEntry& a, const DirectoryEntry& b, DirectoryEntry::SortType sortType) {
    switch (sortType) {
    case DirectoryEntry::bySize:
        return threeWay(a.size, b.size);
    case DirectoryEntry::byCreationTime:
        return compareTimes(a.creationTime, b.creationTime);
    case DirectoryEntry::byModificationTime:
        return compareTimes(a.modificationTime, b.modificationTime);
    case DirectoryEntry::byAccessTime:
        return compareTimes(a.accessTime, b.accessTime);
    case DirectoryEntry::directoriesFirst:
        return int(b.isDirectory) - int(a.isDirectory);
    default:
        return 0;
    }
}

// Nanoseconds are dropped; DateTime(seconds) attaches the offset of that date.
DateTime fileTime(const struct statx_timestamp& t) {
    return DateTime(static_cast<std::int64_t>(t.tv_sec));
}

// Only the last path part counts: "a/.b" and ".b" are hidden, ".a/b" is not.
bool isHiddenName(const char* systemName) {
    const char* slash = std::strrchr(systemName, '/');
    return (slash ? slash[1] : systemName[0]) == '.';
}

// Every character that has a Windows-1252 byte goes through the library's upper-case table.
STRING foldCase(uSTRING wide) {
    for (unsigned i = 0; i + 1 < wide.size(); ++i) {
        unsigned char ansi = unicodeToAnsi(static_cast<uint32_t>(wide[i]));
        if (ansi) wide[i] = ansiToUnicode(upperCaseTable[ansi]);
    }
    return wide.toString();
}

uSTRING decodeSystemName(const char* bytes) {
    uSTRING wide;
    wide.decodeUtf8(STRING(bytes));
    return wide;
}

// Wildcards as the listings have always read them: "x.*" also matches "x",
// so "*.*" matches every name. Case plays no part.
class NameMatcher {
public:
    // The pattern is folded once, and its UTF-8 form is made here, so matches encodes nothing per
    // name.
    explicit NameMatcher(const char* systemPattern)
        : pattern(foldCase(decodeSystemName(systemPattern))), patternUtf8(encodeUTF8(pattern)) {}

    bool matches(const uSTRING& name) const {
        STRING folded = foldCase(name);
        // matchPattern compares the texts as stored, so the pattern must be in the same character
        // set as the folded name.
        const STRING& p = folded.getCharSet() == CHARSET_UTF8 ? patternUtf8 : pattern;
        if (folded.matchPattern(p.c_str())) return true;
        // Retries with ".*" cut off: "x.*" becomes "x", and "*.*" becomes "*".
        return p.endsWith(".*") && folded.matchPattern(p.leftString(int(p.strlen()) - 2).c_str());
    }

private:
    STRING pattern;
    STRING patternUtf8; // for names that are UTF-8 text
};

} // namespace

int DirectoryEntry::compare(const DirectoryEntry& a, const DirectoryEntry& b, SortType sortType) {
    int order = compareKeys(a, b, sortType);
    // A name tie-break keeps entries that are equal under the key in a fixed order.
    return order ? order : a.fileName.compareCI(b.fileName);
}

int DirectoryEntry::readStatus(int folder, const char* systemName, bool withIdentity) {
    // STATX_BTIME is asked for, but a file system may leave it unset in stx_mask.
    const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
    struct statx st;
    // A link that leads nowhere is still listed, as the link itself.
    if (statx(folder, systemName, 0, mask, &st) != 0 &&
        statx(folder, systemName, AT_SYMLINK_NOFOLLOW, mask, &st) != 0)
        return errno;
    isDirectory = S_ISDIR(st.stx_mode);
    // Directories count as size 0, so bySize sorts every directory before any non-empty file.
    size = isDirectory ? 0 : st.stx_size;
    modificationTime = fileTime(st.stx_mtime);
    accessTime = fileTime(st.stx_atime);
    // Without a birth time, the creation time falls back to the modification time.
    creationTime = (st.stx_mask & STATX_BTIME) ? fileTime(st.stx_btime) : modificationTime;
    isHidden = isHiddenName(systemName);
    // Read-only means no write bit for anyone; who owns the file is not checked.
    isReadOnly = (st.stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    if (withIdentity) {
        // The device number is packed by makedev and cut to 32 bits.
        volumeSerialNumber = static_cast<uint32_t>(makedev(st.stx_dev_major, st.stx_dev_minor));
        fileIndex = st.stx_ino;
        numberOfLinks = st.stx_nlink;
    }
    return 0;
}

void DirectoryList::dirlist(const STRING& pattern) {
    // A missing folder returns with the list empty; a read error thrown later leaves the entries
    // added so far.
    clear();
    STRING path = systemName(pattern);
    const char* bytes = path.c_str();
    const char* slash = std::strrchr(bytes, '/');
    std::string folderPath = !slash ? "." : slash == bytes ? "/" : std::string(bytes, slash);
    folder = slash ? fromSystemName(std::string(bytes, slash + 1).c_str()) : STRING();

    // closedir runs on every exit, including the throws below.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folderPath.c_str()), closedir);
    if (!dir) {
        int error = errno;
        if (error == ENOENT || error == ENOTDIR) return;
        throw OpenReadError(pattern, error);
    }
    NameMatcher matcher(slash ? slash + 1 : bytes);
    for (;;) {
        // errno is cleared so that a null from readdir tells the end of the folder apart from a
        // failure.
        errno = 0;
        const dirent* found = readdir(dir.get());
        if (!found) {
            if (int error = errno) throw OpenReadError(pattern, error);
            return;
        }
        uSTRING wide = decodeSystemName(found->d_name);
        if (!matcher.matches(wide)) continue;
        DirectoryEntry entry;
        entry.fileName = wide.toString();
        // An entry that vanished since the folder was read is not listed.
        if (entry.readStatus(dirfd(dir.get()), found->d_name, false) == 0) addElement(entry);
    }
}

void DirectoryList::removeInaccessible(int mode) {
    for (iterator position = begin(); position != end();)
        position = checkAccess(folder + position->fileName, mode) == 0 ? ++position : removeElement(position);
}

int exists(const STRING& path) {
    struct stat st;
    // stat follows links, so a link that leads nowhere counts as not found (0).
    if (stat(systemName(path).c_str(), &st) != 0) return 0;
    return S_ISDIR(st.st_mode) ? 2 : 1;
}

} // namespace vesk
