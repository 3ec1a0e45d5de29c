#pragma once
// Directory listings by wildcard pattern, kept sorted in a Btree, and the
// record that a listing and a file status fill.

#include "core/btree.h"
#include "core/datetime.h"
#include "core/strings.h"

#include <cstdint>

namespace vesk {

struct DirectoryEntry {
    enum SortType {
        byName = 0,
        bySize = 1,
        byCreationTime = 2,
        byModificationTime = 3,
        byAccessTime = 4,
        directoriesFirst = 5,
    };

    // Every order ends by name, compared without regard to case.
    static int compare(const DirectoryEntry& a, const DirectoryEntry& b, SortType sortType);

    // Fills everything but the name from the file system: name is relative to
    // the open folder descriptor (or AT_FDCWD). withIdentity also fills volume,
    // index and links, which a listing leaves 0. Returns 0 or the error number.
    int readStatus(int folder, const char* systemName, bool withIdentity);

    CI_STRING fileName;
    uint64_t size = 0;
    DateTime creationTime;
    DateTime modificationTime;
    DateTime accessTime;
    bool isDirectory = false;
    bool isHidden = false;
    bool isReadOnly = false;
    uint32_t volumeSerialNumber = 0;
    uint64_t fileIndex = 0;
    uint32_t numberOfLinks = 0;
};

class DirectoryList
    : public Btree<DirectoryEntry, DynamicComparator<DirectoryEntry, DirectoryEntry::SortType>, 10, 5> {
public:
    explicit DirectoryList(DirectoryEntry::SortType sortType = DirectoryEntry::byName)
        : Btree(DynamicComparator<DirectoryEntry, DirectoryEntry::SortType>(sortType)) {}

    // Replaces the list by the entries of the pattern's folder whose names match
    // its last part ("*" and "?", without regard to case; "x.*" also matches "x").
    // A missing folder gives an empty list; other failures raise OpenReadError.
    void dirlist(const STRING& pattern);

    // Removes every entry that the listed folder plus its name fails checkAccess with.
    void removeInaccessible(int mode);

private:
    STRING folder; // the pattern up to its last separator, "" for the current folder
};

// 0 when nothing is found, 1 for a file, 2 for a directory.
int exists(const STRING& path);

} // namespace vesk
