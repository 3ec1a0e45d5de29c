/*
 * Exercises the file helpers of core/files.h against a scratch folder provided by TempFolder:
 * joining paths, choosing and hardening the temporary directory, access checks, renames, status
 * reads and copying. The Files fixture turns folder-relative names into STRING paths, so each call
 * goes through the library. The results are then checked with std::filesystem or raw POSIX calls.
 * Failure cases compare the whole message captured by messageOf, so the wording "...Failed: path:
 * Caused by: reason" is itself under test. Checks that need a permission error to show run their
 * body through runUnprivileged.
 */
#include "core/charset.h"
#include "core/errors.h"
#include "core/files.h"

#include "testsupport/tempfolder.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <functional>
#include <map>
#include <optional>
#include <vector>

using namespace vesk;

namespace {

// Fixture over the scratch folder; every helper takes a name relative to it.
class Files : public TempFolder {
protected:
    // Builds the STRING form of a scratch path, which is the type the library calls here take.
    STRING name(const std::string& n) const { return STRING(path(n).c_str()); }

    // Asserts success, so a test stops before it checks times it could not set. The access time is
    // passed before the modification time.
    void setTimes(const std::string& n, time_t accessed, time_t modified) const {
        ASSERT_EQ(setModificationTime(name(n), accessed, modified), 0);
    }

    // fileStatus fills a DirectoryEntry from its fileName alone. A missing file raises, which
    // FileStatusOfFilesAndFolders checks through messageOf.
    DirectoryEntry statusOf(const std::string& n) const {
        DirectoryEntry entry;
        entry.fileName = name(n);
        fileStatus(entry);
        return entry;
    }
};

} // namespace

// The result keeps the base's folder (everything before its last slash) and appends the relative
// part. Backslashes become slashes, and a leading slash makes the relative part absolute. Each
// leading '..' climbs one folder but never above the root. A base with no slash contributes
// nothing, and an empty relative part gives the bare folder. Example: '/a/b/prog' has folder
// '/a/b'; two '..' remove 'b' and 'a', leaving '/x'. Inner './a/../b' is kept as written.
TEST(FullPath, ResolvesAgainstTheFolderOfTheBase) {
    struct Case {
        const char* base;
        const char* relative;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"/prog/kasse", "reports/", "/prog/reports/"},
        {"/prog/kasse", "reports\\", "/prog/reports/"},
        {"/prog/kasse", "../data/x.xml", "/data/x.xml"},
        {"/a/b/prog", "../../x", "/x"},
        {"/prog/kasse", "../../../x", "/x"},
        {"/prog/kasse", "/r.awr", "/r.awr"},
        {"/prog/kasse", "\\r.awr", "/r.awr"},
        {"", "reports/x.awr", "reports/x.awr"},
        {"kasse", "reports/", "reports/"},
        {"prog/kasse", "../x", "prog/x"},
        {"/prog/kasse", "./a/../b", "/prog/./a/../b"},
        {"/prog/kasse", "", "/prog"},
        {"/kasse", "RIVOD.XML", "/RIVOD.XML"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(fullPath(c.base, c.relative).c_str(), c.expected) << c.base << " + " << c.relative;
}

// Sets environment variables for one test and puts them back afterwards.
class Environment {
public:
    // Only the first set of a variable records its old value, so repeated sets in a loop still
    // restore what was there before the test. A null value unsets the variable.
    void set(const char* variable, const char* value) {
        if (!saved.count(variable)) {
            const char* old = getenv(variable);
            saved[variable] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        value ? setenv(variable, value, 1) : unsetenv(variable);
    }
    // Every recorded variable goes back; one that was absent before is unset again rather than
    // left empty.
    ~Environment() {
        for (const auto& [variable, value] : saved)
            value ? setenv(variable.c_str(), value->c_str(), 1) : unsetenv(variable.c_str());
    }

private:
    // nullopt marks a variable that was absent, which differs from one set to the empty string.
    std::map<std::string, std::optional<std::string>> saved;
};

// Expected order: TEMP, then TMPDIR, each used only when set and non-empty, with a trailing slash
// trimmed but '/' kept whole. Failing those, a subfolder of XDG_RUNTIME_DIR when that folder
// exists, then of XDG_CACHE_HOME, then of $HOME/.cache. Last comes a folder under /tmp named with
// the effective uid.
TEST_F(Files, TempThenTmpdirThenAFolderOfTheUsersOwn) {
    const std::string runtime = path("run"), cache = path("cache"), home = path("home");
    // missing is never created, so an XDG_RUNTIME_DIR pointing there is passed over for the cache
    // folder.
    const std::string runtimeSlash = runtime + "/", missing = path("missing");
    // A cache folder that cannot be made, as in a read-only home (root may write anywhere, but not below a
    // file).
    const std::string unmakeable = path("file") + "/cache";
    const std::string shared = "/tmp/clubtill-" + std::to_string(geteuid());
    // Recorded so that only a shared folder this test made is removed at the end.
    const bool sharedThere = std::filesystem::exists(shared);
    // A plain file, so 'file/cache' cannot be created as a folder by any user, which forces the
    // last fallback.
    write("file", "x");
    // runtime and home exist beforehand, but cache does not, so the cache rows also show
    // tempDirectory creating it.
    std::filesystem::create_directory(runtime);
    std::filesystem::create_directory(home);
    struct Case {
        const char* temp;
        const char* tmpdir;
        const char* runtime;
        const char* cache;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"/var/tmp/x/", "/other", nullptr, nullptr, "/var/tmp/x"},
        {"/var/tmp/x", nullptr, nullptr, nullptr, "/var/tmp/x"},
        {"", "/t2/", nullptr, nullptr, "/t2"},
        {nullptr, "/t2", nullptr, nullptr, "/t2"},
        {"/", nullptr, nullptr, nullptr, "/"},
        {"", nullptr, runtime.c_str(), cache.c_str(), runtime + "/clubtill"},
        {nullptr, nullptr, runtimeSlash.c_str(), nullptr, runtime + "/clubtill"},
        {nullptr, nullptr, nullptr, cache.c_str(), cache + "/clubtill"},
        {nullptr, nullptr, missing.c_str(), cache.c_str(), cache + "/clubtill"},
        {nullptr, nullptr, nullptr, nullptr, home + "/.cache/clubtill"},
        {nullptr, nullptr, nullptr, unmakeable.c_str(), shared},
    };
    Environment environment;
    // HOME points into the scratch folder for every row, so the $HOME/.cache fallback lands there.
    environment.set("HOME", home.c_str());
    for (const Case& c : cases) {
        environment.set("TEMP", c.temp);
        environment.set("TMPDIR", c.tmpdir);
        environment.set("XDG_RUNTIME_DIR", c.runtime);
        environment.set("XDG_CACHE_HOME", c.cache);
        EXPECT_EQ(std::string(tempDirectory().c_str()), c.expected)
            << (c.temp ? c.temp : "(unset)") << ", " << (c.tmpdir ? c.tmpdir : "(unset)");
        // Only folders tempDirectory makes for itself must be mode 0700; TEMP and TMPDIR values
        // are taken as given and not checked.
        if (c.expected.ends_with("/clubtill") || c.expected == shared) {
            struct stat status;
            // lstat rather than stat, so a symlink standing in for the folder shows its own mode
            // instead of its target's.
            ASSERT_EQ(::lstat(c.expected.c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 0777, 0700u) << c.expected;
        }
    }
    if (!sharedThere) std::filesystem::remove(shared);
}

// The private folder is never one that someone else made or can enter.
TEST_F(Files, APlantedPrivateFolderIsRefusedAndAnOpenOneClosed) {
    Environment environment;
    // With TEMP and TMPDIR unset and XDG_RUNTIME_DIR at the scratch folder, tempDirectory resolves
    // to own.
    environment.set("TEMP", nullptr);
    environment.set("TMPDIR", nullptr);
    environment.set("XDG_RUNTIME_DIR", folder.c_str());
    const std::string own = path("clubtill");
    // Each row plants something at own before the call. Refused rows expect MakeDirectoryError;
    // the open folder is expected to be reused and narrowed to 0700.
    const struct {
        const char* name;
        std::function<void()> plant;
        bool refused;
    } cases[] = {
        {"link to a folder", [&] { std::filesystem::create_directory_symlink(path("elsewhere"), own); },
         true},
        {"a file", [&] { write("clubtill", "x"); }, true},
        {"another user's folder",
         [&] {
             std::filesystem::create_directory(own);
             // Only root can give a folder away; anyone else finds it already refused as a link.
             if (::chown(own.c_str(), geteuid() + 1, getegid()) != 0) {
                 std::filesystem::remove(own);
                 std::filesystem::create_directory_symlink(path("elsewhere"), own);
             }
         },
         true},
        {"open to everyone",
         [&] {
             std::filesystem::create_directory(own);
             ::chmod(own.c_str(), 0777);
         },
         false},
    };
    // The link target must exist so that the link rows point at a real folder.
    std::filesystem::create_directory(path("elsewhere"));
    for (const auto& c : cases) {
        // Clears the previous row's plant; remove_all on a symlink removes the link, not the
        // folder it names.
        std::filesystem::remove_all(own);
        c.plant();
        if (c.refused) {
            EXPECT_THROW(tempDirectory(), MakeDirectoryError) << c.name;
            continue;
        }
        EXPECT_EQ(std::string(tempDirectory().c_str()), own) << c.name;
        struct stat status;
        ASSERT_EQ(::lstat(own.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u) << c.name;
    }
}

// Expected rule: private when neither group nor others may write, so read and execute for them are
// allowed (0755 is private). The sticky 01777 still counts as not private. A missing path answers
// false rather than raising.
TEST_F(Files, APrivateFolderIsOneNoOneElseMayWriteIn) {
    const struct {
        mode_t mode;
        bool isPrivate;
    } cases[] = {{0700, true}, {0755, true}, {0775, false}, {0777, false}, {01777, false}};
    std::filesystem::create_directory(path("f"));
    for (const auto& c : cases) {
        ::chmod(path("f").c_str(), c.mode);
        EXPECT_EQ(isPrivateFolder(name("f")), c.isPrivate) << std::oct << c.mode;
    }
    EXPECT_FALSE(isPrivateFolder(name("missing")));
}

TEST_F(Files, ChangeAndReadTheCurrentDirectory) {
    // Saved so the working directory is restored at the end and later tests are unaffected.
    const STRING before = currentDirectory();
    EXPECT_EQ(std::string(systemName(before).c_str()), std::filesystem::current_path().string());
    ASSERT_EQ(changeDirectory(name("")), 0);
    // canonical resolves any symlinks in the scratch path, because currentDirectory is expected to
    // report the resolved path.
    EXPECT_EQ(std::string(systemName(currentDirectory()).c_str()),
              std::filesystem::canonical(folder).string());
    // Failure follows the POSIX convention: -1 with errno set.
    EXPECT_EQ(changeDirectory(name("missing")), -1);
    EXPECT_EQ(errno, ENOENT);
    ASSERT_EQ(changeDirectory(before), 0);
}

// makeDirectory creates a single level and raises on failure with the system's reason appended. An
// existing target and a missing parent both fail.
TEST_F(Files, MakeDirectoryMakesOneLevel) {
    makeDirectory(name("new"));
    EXPECT_TRUE(std::filesystem::is_directory(path("new")));
    EXPECT_EQ(messageOf([&] { makeDirectory(name("new")); }),
              "Directory Creation Failed: " + path("new") + ": Caused by: File exists");
    EXPECT_EQ(messageOf([&] { makeDirectory(name("a/b")); }),
              "Directory Creation Failed: " + path("a/b") + ": Caused by: No such file or directory");
}

TEST_F(Files, CheckAccess) {
    write("file", "content");
    mkdir(path("dir").c_str(), 0);
    struct Case {
        const char* name;
        int mode;
        int expected;
    };
    // Modes are read as 4 for read, 2 for write, 6 for both and 0 for existence alone.
    const std::vector<Case> cases = {{"file", 4, 0}, {"file", 6, 0}, {"file", 0, 0},
                                     {"dir", 6, 0},  {"dir", 2, 0},  {"missing", 0, -1}};
    for (const Case& c : cases) {
        // Cleared so a stale errno cannot satisfy the ENOENT check.
        errno = 0;
        EXPECT_EQ(checkAccess(name(c.name), c.mode), c.expected) << c.name << " mode " << c.mode;
        if (c.expected) {
            EXPECT_EQ(errno, ENOENT);
        }
    }
    // Checking for write access must not open the file in a way that truncates it.
    EXPECT_EQ(read("file"), "content") << "a test for writing leaves the content alone";
}

TEST_F(Files, CheckAccessOfAReadOnlyFile) {
    write("locked", "x");
    chmod(path("locked").c_str(), 0444);
    STRING locked = name("locked");
    // Run unprivileged because a privileged user passes the write check whatever the mode bits
    // say. The lambda's result is what runUnprivileged returns.
    EXPECT_TRUE(runUnprivileged(folder, [&] {
        return checkAccess(locked, 6) == -1 && errno == EACCES && checkAccess(locked, 4) == 0;
    }));
}

TEST_F(Files, RemoveAndRename) {
    write("a", "A");
    write("b", "B");
    // The rename replaces an existing target; renaming the now-missing source fails, and a second
    // remove fails with ENOENT.
    EXPECT_EQ(renameFile(name("a"), name("b")), 0) << "a rename replaces an existing file";
    EXPECT_EQ(read("b"), "A");
    EXPECT_EQ(read("a"), std::nullopt);
    EXPECT_EQ(renameFile(name("a"), name("c")), -1);
    EXPECT_EQ(removeFile(name("b")), 0);
    EXPECT_EQ(read("b"), std::nullopt);
    EXPECT_EQ(removeFile(name("b")), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(Files, NamesReachTheSystemAsUtf8) {
    // STRING carries its character set. A name in the ANSI set is expected to reach the system
    // converted to UTF-8, so std::filesystem sees the UTF-8 spelling.
    STRING ansi("Grüße.txt"_ansi);
    STRING utf8Name = encodeUTF8(ansi);
    ASSERT_EQ(utf8Name.getCharSet(), CHARSET_UTF8);
    STRING inFolder = name("") + ansi;
    STDfile file(openFile(inFolder, "wb"));
    ASSERT_TRUE(file);
    file.close();
    EXPECT_TRUE(std::filesystem::exists(path("Grüß"
                                             "e.txt")));
    // exists returns 1 for a present file, and the UTF-8 and ANSI spellings must name the same
    // file.
    EXPECT_EQ(exists(name("") + utf8Name), 1);
    EXPECT_EQ(exists(STRING((folder + "\\Grüße.txt"_ansi).c_str())), 1) << "a backslash separates too";
    EXPECT_EQ(renameFile(inFolder, name("") + utf8Name + ".bak"), 0);
    EXPECT_TRUE(std::filesystem::exists(path("Grüß"
                                             "e.txt.bak")));
}

TEST_F(Files, FileStatusOfFilesAndFolders) {
    // The access and modification times differ, so a swap between them would show.
    write("data.bin", std::string(1234, 'x'));
    setTimes("data.bin", 1100000000, 1000000000);
    // The hard link makes numberOfLinks read 2, and stat gives the inode that fileIndex must
    // equal.
    link(path("data.bin").c_str(), path("second").c_str());
    struct stat st;
    ASSERT_EQ(stat(path("data.bin").c_str(), &st), 0);

    DirectoryEntry file = statusOf("data.bin");
    EXPECT_EQ(file.fileName, name("data.bin"));
    EXPECT_EQ(file.size, 1234u);
    EXPECT_EQ(file.modificationTime.secondsSince1970(), 1000000000);
    EXPECT_EQ(file.accessTime.secondsSince1970(), 1100000000);
    EXPECT_EQ(file.fileIndex, st.st_ino);
    EXPECT_EQ(file.numberOfLinks, 2u);
    EXPECT_FALSE(file.isDirectory || file.isHidden || file.isReadOnly);

    // The leading dot is expected to count as hidden, and mode 0555, having no write bits, as
    // read-only. A folder reports size 0.
    mkdir(path(".dir").c_str(), 0555);
    DirectoryEntry dir = statusOf(".dir");
    EXPECT_TRUE(dir.isDirectory);
    EXPECT_TRUE(dir.isHidden);
    EXPECT_TRUE(dir.isReadOnly);
    EXPECT_EQ(dir.size, 0u);

    // A status failure uses the read-open wording, with the path and the system's reason.
    EXPECT_EQ(messageOf([&] { statusOf("missing"); }),
              "File Open For Read Failed: " + path("missing") + ": Caused by: No such file or directory");
}

TEST_F(Files, SetModificationTimeOfAMissingFileFails) {
    EXPECT_EQ(setModificationTime(name("missing"), 1, 2), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(Files, CopyKeepsContentAndDate) {
    const size_t block = 4194304;
    // Covers empty, one byte, and one below, at and above 4194304, plus twice that and 7 more, so
    // any chunking at that size is hit at each edge.
    const std::vector<size_t> sizes = {0, 1, 4095, block - 1, block, block + 1, 2 * block + 7};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        std::string content(size, '\0');
        for (size_t i = 0; i < size; ++i)
            content[i] = static_cast<char>(i * 7 + i / 4096);
        write("source", content);
        setTimes("source", 1200000000, 1000000000);
        // The destination is pre-filled with longer text, so a copy that did not truncate would
        // leave a tail.
        write("copy", "older, longer content than the empty source");
        copyFile(name("source"), name("copy"));
        EXPECT_EQ(read("copy"), content);
        DirectoryEntry copy = statusOf("copy");
        // The modification time is carried over; the access time only has to be no earlier than
        // 1000000000.
        EXPECT_EQ(copy.modificationTime.secondsSince1970(), 1000000000);
        EXPECT_GE(copy.accessTime.secondsSince1970(), 1000000000);
    }
}

// Each failure raises with the path and reason, and no destination file may remain afterwards.
TEST_F(Files, CopyFailuresLeaveNoDestination) {
    write("source", "abc");
    mkdir(path("folder").c_str(), 0755);
    struct Case {
        const char* source;
        const char* destination;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"missing", "copy",
         "File Open For Read Failed: " + path("missing") + ": Caused by: No such file or directory"},
        {"source", "nowhere/copy",
         "File Open For Write Failed: " + path("nowhere/copy") + ": Caused by: No such file or directory"},
        {"folder", "copy", "File Open For Read Failed: " + path("folder") + ": Caused by: Is a directory"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(messageOf([&] { copyFile(name(c.source), name(c.destination)); }), c.message);
        EXPECT_EQ(read(c.destination), std::nullopt) << c.source;
    }
}

// Copying a file onto itself, by name or through a hard link, is expected to be refused with
// EINVAL. The source must still read 'abc' afterwards, so it was not truncated.
TEST_F(Files, CopyOntoItselfKeepsTheFile) {
    write("source", "abc");
    link(path("source").c_str(), path("hardlink").c_str());
    for (const char* destination : {"source", "hardlink"}) {
        EXPECT_EQ(messageOf([&] { copyFile(name("source"), name(destination)); }),
                  "File Open For Write Failed: " + path(destination) + ": Caused by: Invalid argument");
        EXPECT_EQ(read("source"), "abc");
    }
}

// A 50000-byte RLIMIT_FSIZE makes writes past that size fail with EFBIG ('File too large').
// SIGXFSZ is ignored so the process gets the error instead of being ended by the signal. The
// partial copy must then be gone, so access on it fails.
TEST_F(Files, CopyWriteFailureRemovesThePartialDestination) {
    write("source", std::string(100000, 'x'));
    STRING source = name("source"), copy = name("copy");
    std::string expected = "File Write Failed: " + path("copy") + ": Caused by: File too large";
    EXPECT_TRUE(runUnprivileged(folder, [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {50000, 50000};
        setrlimit(RLIMIT_FSIZE, &limit);
        return messageOf([&] { copyFile(source, copy); }) == expected && access(copy.c_str(), F_OK) != 0;
    }));
}
