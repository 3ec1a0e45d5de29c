/*
 * Lists a temporary folder through DirectoryList and checks sort orders, wildcard matching, the
 * file data in each entry, error reporting, character-set tagging of names and the removal of
 * inaccessible entries. The DirectoryListing fixture fills the folder with three .awr files,
 * notes.txt and two folders. The sizes and times of the .awr files are set so that each sort order
 * gives a different sequence. dirlist takes a full path pattern and refills the list on each call.
 */
#include "core/charset.h"
#include "core/dirlist.h"
#include "core/errors.h"

#include "testsupport/tempfolder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <map>
#include <vector>

using namespace vesk;

namespace {

std::vector<std::string> namesOf(const DirectoryList& list) {
    std::vector<std::string> names;
    for (const DirectoryEntry& entry : list)
        names.push_back(entry.fileName.c_str());
    return names;
}

// times[0] is the access time and times[1] the modification time. A failed ASSERT here returns
// only from this helper, with the failure still recorded.
void setTimes(const std::string& file, time_t accessed, time_t modified) {
    const struct timespec times[2] = {{accessed, 0}, {modified, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

class DirectoryListing : public TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        // Sizes and times chosen so that every order differs from the name order.
        write("Kasse.awr", std::string(30, 'k'));
        write("bar.awr", std::string(10, 'b'));
        write("Zapf.awr", std::string(10, 'z'));
        write("notes.txt", "n");
        // Modification times order Zapf, Kasse, bar, and access times order Kasse, bar, Zapf.
        // Sizes 10, 10 and 30 put bar and Zapf ahead of Kasse.
        setTimes(path("Zapf.awr"), 3000000, 1000000);
        setTimes(path("Kasse.awr"), 1000000, 2000000);
        setTimes(path("bar.awr"), 2000000, 3000000);
        mkdir(path("sub").c_str(), 0755);
        mkdir(path("Alpha").c_str(), 0755);
    }

    STRING pattern(const std::string& last) const { return STRING(path(last).c_str()); }
};

// UTF-8-tagged text from UTF-8 bytes.
STRING utf8(const std::string& bytes) {
    uSTRING wide;
    wide.decodeUtf8(STRING(bytes.c_str()));
    return wide.toUtf8String();
}

} // namespace

TEST_F(DirectoryListing, EachSortOrder) {
    struct Case {
        const char* pattern;
        DirectoryEntry::SortType sortType;
        std::vector<std::string> expected;
    };
    // Sorting and matching both ignore case, so *.AWR and k* match names in any case. *.* also
    // matches names without a dot. With "*", the entries . and .. come after all named entries.
    // directoriesFirst puts them after the named folders but before the files.
    const std::vector<Case> cases = {
        {"*.awr", DirectoryEntry::byName, {"bar.awr", "Kasse.awr", "Zapf.awr"}},
        {"*.AWR", DirectoryEntry::byName, {"bar.awr", "Kasse.awr", "Zapf.awr"}},
        {"k*", DirectoryEntry::byName, {"Kasse.awr"}},
        {"?apf.awr", DirectoryEntry::byName, {"Zapf.awr"}},
        {"*.awr", DirectoryEntry::bySize, {"bar.awr", "Zapf.awr", "Kasse.awr"}},
        {"*.awr", DirectoryEntry::byModificationTime, {"Zapf.awr", "Kasse.awr", "bar.awr"}},
        {"*.awr", DirectoryEntry::byAccessTime, {"Kasse.awr", "bar.awr", "Zapf.awr"}},
        {"*.*",
         DirectoryEntry::directoriesFirst,
         {"Alpha", "sub", ".", "..", "bar.awr", "Kasse.awr", "notes.txt", "Zapf.awr"}},
        {"*",
         DirectoryEntry::byName,
         {"Alpha", "bar.awr", "Kasse.awr", "notes.txt", "sub", "Zapf.awr", ".", ".."}},
        {"nothing.*", DirectoryEntry::byName, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " sort " + std::to_string(c.sortType));
        DirectoryList list(c.sortType);
        list.dirlist(pattern(c.pattern));
        EXPECT_EQ(namesOf(list), c.expected);
        EXPECT_EQ(list.size(), c.expected.size());
    }
}

// The test cannot set creation times as it does the others, so it checks only that they never
// decrease and that equal times fall back to name order.
TEST_F(DirectoryListing, CreationOrderFollowsTheCreationTimes) {
    DirectoryList list(DirectoryEntry::byCreationTime);
    list.dirlist(pattern("*.awr"));
    ASSERT_EQ(list.size(), 3u);
    const DirectoryEntry* previous = nullptr;
    for (const DirectoryEntry& entry : list) {
        if (previous) {
            int64_t a = previous->creationTime.secondsSince1970(), b = entry.creationTime.secondsSince1970();
            EXPECT_TRUE(a < b || (a == b && previous->fileName < entry.fileName));
        }
        previous = &entry;
    }
}

TEST_F(DirectoryListing, EntriesCarryTheFileData) {
    write(".hidden", "");
    write("locked.txt", "abc");
    chmod(path("locked.txt").c_str(), 0444);
    DirectoryList list;
    list.dirlist(pattern("*"));
    // A name missing from the listing yields a default-built entry through operator[], so the
    // checks below fail instead of crashing.
    std::map<std::string, DirectoryEntry> byName;
    for (const DirectoryEntry& entry : list)
        byName[entry.fileName.c_str()] = entry;

    const DirectoryEntry& kasse = byName["Kasse.awr"];
    EXPECT_EQ(kasse.size, 30u);
    EXPECT_FALSE(kasse.isDirectory || kasse.isHidden || kasse.isReadOnly);
    EXPECT_EQ(kasse.modificationTime.secondsSince1970(), 2000000);
    EXPECT_EQ(kasse.accessTime.secondsSince1970(), 1000000);
    EXPECT_EQ(kasse.modificationTime.getOffset(), getUtcOffset(kasse.modificationTime.getDate()));
    EXPECT_EQ(kasse.volumeSerialNumber, 0u);
    EXPECT_EQ(kasse.fileIndex, 0u);
    EXPECT_EQ(kasse.numberOfLinks, 0u);

    EXPECT_TRUE(byName["sub"].isDirectory);
    EXPECT_EQ(byName["sub"].size, 0u);
    // A leading dot marks a file as hidden, and mode 0444 marks it read-only.
    EXPECT_TRUE(byName[".hidden"].isHidden);
    EXPECT_TRUE(byName["locked.txt"].isReadOnly);
    EXPECT_EQ(byName["locked.txt"].size, 3u);
}

// Case-insensitive matching finds all three spellings and drops none as a duplicate. This needs a
// file system that tells the names apart.
TEST_F(DirectoryListing, NamesEqualWithoutCaseBothStay) {
    write("Bar.awr", "B");
    write("BAR.AWR", "C");
    DirectoryList list;
    list.dirlist(pattern("bar.awr"));
    EXPECT_EQ(list.size(), 3u);
}

// ".*" also matches a name with no extension at all, but the stem must match whole, so uninstaller
// and xuninstall.dat stay out.
TEST_F(DirectoryListing, DotStarAlsoMatchesNamesWithoutExtension) {
    for (const char* name : {"uninstall", "uninstall.dat", "UNINSTALL.LOG", "uninstaller", "xuninstall.dat"})
        write(name, "");
    DirectoryList list;
    list.dirlist(pattern("uninstall.*"));
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"uninstall", "uninstall.dat", "UNINSTALL.LOG"}));
}

TEST_F(DirectoryListing, NothingFoundLeavesTheListEmpty) {
    DirectoryList list;
    list.dirlist(pattern("*.awr"));
    ASSERT_EQ(list.size(), 3u);
    const char* empty[] = {"missing/*.awr", "Kasse.awr/*", "*.none"};
    // The list is filled again before each case, so an empty result has to clear the earlier
    // entries. A missing folder and a file used as a folder raise nothing.
    for (const char* last : empty) {
        SCOPED_TRACE(last);
        list.dirlist(pattern("*.awr"));
        EXPECT_NO_THROW(list.dirlist(pattern(last)));
        EXPECT_EQ(list.size(), 0u);
        EXPECT_EQ(list.begin(), list.end());
    }
}

TEST_F(DirectoryListing, AnUnreadableFolderRaisesOpenReadError) {
    mkdir(path("closed").c_str(), 0);
    STRING closed = pattern("closed/*");
    // The test checks the lambda's result, which is true only when OpenReadError carries the full
    // pattern and the permission-denied cause.
    EXPECT_TRUE(runUnprivileged(folder, [&] {
        DirectoryList list;
        try {
            list.dirlist(closed);
        } catch (const OpenReadError& e) {
            return std::string(e.what()) == "File Open For Read Failed: " + std::string(closed.c_str()) +
                                                ": Caused by: Permission denied";
        }
        return false;
    }));
}

TEST_F(DirectoryListing, NamesComeBackAsWindows1252WhenTheyFitElseUtf8) {
    write("Zürich.awr", "");
    write("\xE0\xA4\x95.awr", ""); // U+0915
    mkdir(path("Ordner-ä").c_str(), 0755);
    write("Ordner-ä/x.txt", "");
    DirectoryList list;
    // The "?" stands for the single character ü. A name that fits Windows-1252 comes back
    // converted and tagged that way.
    list.dirlist(pattern("z?rich.AWR"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_STREQ(list.begin()->fileName.c_str(), "Zürich.awr"_ansi);
    EXPECT_EQ(list.begin()->fileName.getCharSet(), CHARSET_WINDOWS_1252);

    // This name has no Windows-1252 form, so it stays UTF-8; the pattern is passed as UTF-8-tagged
    // text.
    list.dirlist(utf8(path("\xE0\xA4\x95*")));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_STREQ(list.begin()->fileName.c_str(), "\xE0\xA4\x95.awr");
    EXPECT_EQ(list.begin()->fileName.getCharSet(), CHARSET_UTF8);

    list.dirlist(STRING(path("Ordner-ä/*.txt"_ansi).c_str())); // a Windows-1252 pattern
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"x.txt"}));
    list.dirlist(STRING(path("ORDNER-Ä/*"_ansi).c_str()));
    EXPECT_EQ(list.size(), 0u) << "only the last part of a pattern ignores case";
}

TEST_F(DirectoryListing, RemoveInaccessibleTestsTheListedFolder) {
    DirectoryList list;
    list.dirlist(pattern("*.awr"));
    std::filesystem::path before = std::filesystem::current_path();
    // The working directory must differ from the folder beforehand; otherwise a change into the
    // folder would go unnoticed by the last check.
    ASSERT_NE(before, std::filesystem::path(folder));
    // Deleting the file after listing it leaves a stale entry for removeInaccessible to drop.
    std::filesystem::remove(path("Kasse.awr"));
    list.removeInaccessible(4);
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"bar.awr", "Zapf.awr"}));
    EXPECT_EQ(std::filesystem::current_path(), before);
}

TEST_F(DirectoryListing, RemoveInaccessibleDropsUnreadableFiles) {
    chmod(path("Kasse.awr").c_str(), 0);
    STRING awr = pattern("*.awr");
    EXPECT_TRUE(runUnprivileged(folder, [&] {
        DirectoryList list;
        list.dirlist(awr);
        list.removeInaccessible(4);
        return namesOf(list) == std::vector<std::string>{"bar.awr", "Zapf.awr"};
    }));
}

TEST_F(DirectoryListing, ExistsTellsFilesFromFolders) {
    struct Case {
        const char* name;
        int expected;
    };
    // exists gives 2 for a folder, 1 for a file and 0 otherwise. Unlike dirlist patterns, it does
    // not ignore case.
    const std::vector<Case> cases = {{"sub", 2}, {"Kasse.awr", 1}, {"missing", 0}, {"kasse.awr", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(exists(STRING(path(c.name).c_str())), c.expected) << c.name;
}
