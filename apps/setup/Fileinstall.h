#pragma once
// Installing the file groups of a distribution: a group is examined as a whole,
// then its files are copied, replaced by version or only recorded.

#include "apps/setup/Setuplog.h"
#include "apps/setup/Setupmanifest.h"

#include "core/dirlist.h"
#include "core/strings.h"

#include <functional>
#include <optional>
#include <set>
#include <string>

// What the run shows while it works; each member may be empty.
struct SetupProgress {
    // The current step in the status line; also lets the dialog repaint.
    std::function<void(const vesk::STRING&)> status;
    std::function<int()> position;
    std::function<void(int)> setPosition;
};

// Lists the entries of one folder ("." and ".." included, as names); with a
// filter, files whose names do not match it (wildcards, with case) are left out.
void readDirectory(vesk::DirectoryList& listing, const vesk::STRING& folder, const vesk::STRING& filter);
// Adds every file and folder below the folder, named by full path. Links are
// listed but not entered.
void listTree(vesk::DirectoryList& result, const vesk::STRING& folder, const vesk::STRING& filter);
// Deletes everything below the folder, never through a link; the folder stays.
// Failures are passed over. Refuses the empty path and "/".
void deleteTree(const vesk::STRING& folder);
// Makes the folder (0755, whatever the umask). Raises MakeDirectoryError.
void makeFolder(const vesk::STRING& folder);
// Makes the folders above the path as makeFolder does, passing over failures.
void makePath(const vesk::STRING& path);

class FileInstaller {
public:
    FileInstaller(const vesk::STRING& distributionFolder, SetupLog& log, Manifest& manifest,
                  SetupProgress progress = {});

    // The group's folder in the distribution ("." is the distribution itself).
    vesk::STRING sourceFolder(const vesk::STRING& group) const;

    // 2 when some file is newer in the distribution, else 1 when some file is
    // missing in the destination, else 0.
    int checkGroup(const vesk::STRING& group, const vesk::DirectoryList& listing,
                   const vesk::STRING& destination);
    void installFile(bool copy, const vesk::STRING& entry, const vesk::STRING& group,
                     const vesk::STRING& source, const vesk::STRING& destination);
    void installFiles(bool copy, const vesk::STRING& group, const vesk::DirectoryList& listing,
                      const vesk::STRING& destination);
    // checkGroup, then installFiles copying when it was not 0; its result.
    int installGroup(const vesk::STRING& group, const vesk::DirectoryList& listing,
                     const vesk::STRING& destination);

    // Makes the missing folders above the file and records each; false when one could not be made.
    // Folders below base that exist already are recorded too, once per run.
    bool makeDirectories(const vesk::STRING& path, const vesk::STRING& group, const vesk::STRING& base = {});

private:
    struct EntryPaths {
        vesk::STRING source;
        vesk::STRING relative;
        vesk::STRING destination;
    };
    EntryPaths pathsOf(const vesk::STRING& entry, const vesk::STRING& source,
                       const vesk::STRING& destination) const;
    const char* copyEntry(const EntryPaths& paths, const vesk::STRING& group, const vesk::STRING& base);
    // Records the existing folders above the file that lie below base.
    void recordFolders(const vesk::STRING& path, const vesk::STRING& group, const vesk::STRING& base);
    // Deletes what an interrupted copy left beside the group's files.
    void removeTemporaries(const vesk::DirectoryList& listing, const vesk::STRING& source,
                           const vesk::STRING& destination);
    void showStatus(const vesk::STRING& text) const;

    vesk::STRING distribution;
    SetupLog& log;
    Manifest& manifest;
    SetupProgress progress;
    std::set<std::string> recordedFolders;
};

// Whether the version of source is greater than that of destination; nothing
// when either has none.
std::optional<bool> sourceIsNewer(const vesk::STRING& source, const vesk::STRING& destination);

// Raises SetupError when the folder is empty or the root: nothing is ever
// installed there or deleted from there.
void refuseRootFolder(const vesk::STRING& folder);
// Raises LibraryException naming the link when an existing part of relative below
// base is a symbolic link.
void refuseLinks(const vesk::STRING& base, const vesk::STRING& relative);
