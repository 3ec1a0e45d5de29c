/*
 * Checks the safe-writing ofstream and publishFile against a scratch folder from TempFolder. Each
 * test seeds files, writes through the stream in one of its integer modes, and then either commits
 * or lets the destructor run without a commit. It then compares the folder's full contents, or the
 * raised message text, with the expected result. The cases show the modes' differences: mode 0
 * writes the target in place, modes 1 and 3 write a ".new" file, and modes 2 and 3 keep a
 * ".backup". Failures from permissions, a full file system and a file-size limit run unprivileged,
 * or only as root, and must name the real cause.
 */
#include "core/errors.h"
#include "core/files.h"
#include "core/safefile.h"

#include "testsupport/tempfolder.h"

#include <sys/mount.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

using namespace vesk;

namespace {

using Files = std::map<std::string, std::string>;

// Every test writes to t.csv in the fixture's folder; folder, path, read and write come from
// TempFolder.
class SafeWrite : public TempFolder {
protected:
    // The target is rebuilt from path() on each call as the STRING that the stream's constructor
    // and commitSafeWrite take.
    STRING target() const { return STRING(path("t.csv").c_str()); }

    // Every file in the folder with its bytes.
    Files files() const {
        Files result;
        // directory_iterator does not recurse, so only names directly in the folder are collected.
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::string n = entry.path().filename().string();
            result[n] = *read(n);
        }
        return result;
    }
};

} // namespace

TEST_F(SafeWrite, EndStatesOfTheModes) {
    struct Case {
        int mode;
        bool commit;
        Files before;
        Files after;
    };
    const Files old = {{"t.csv", "old"}};
    const Files oldWithBackup = {{"t.csv", "old"}, {"t.csv.backup", "older"}};
    // Each "new\n" arrives as "new\r\n". A mode-0 roll-back still leaves the new text because that
    // mode writes the target itself, while a mode-1 roll-back restores "old". A mode-2 commit
    // moves "old" into t.csv.backup. Mode 3 replaces an older backup ("older" gives way to "old")
    // and also works without a target.
    const std::vector<Case> cases = {
        {0, true, old, {{"t.csv", "new\r\n"}}},
        {0, false, old, {{"t.csv", "new\r\n"}}},
        {0, true, {}, {{"t.csv", "new\r\n"}}},
        {1, true, old, {{"t.csv", "new\r\n"}}},
        {1, false, old, old},
        {1, true, {}, {{"t.csv", "new\r\n"}}},
        {2, true, old, {{"t.csv", "new\r\n"}, {"t.csv.backup", "old"}}},
        {2, false, old, old},
        {3, true, oldWithBackup, {{"t.csv", "new\r\n"}, {"t.csv.backup", "old"}}},
        {3, false, oldWithBackup, oldWithBackup},
        {3, true, {}, {{"t.csv", "new\r\n"}}},
        {7, true, old, {{"t.csv", "new\r\n"}}},
    };
    // The trace names mode, commit or roll-back and a missing target, so a failure points at its
    // case.
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.commit ? " commit" : " roll-back") +
                     (c.before.empty() ? " without target" : ""));
        for (const auto& [n, bytes] : c.before)
            write(n, bytes);
        {
            ofstream out(target(), c.mode);
            ASSERT_TRUE(out.is_open());
            out << "new\n";
            if (c.commit) {
                out.commit();
                EXPECT_EQ(files(), c.after) << "right after the commit";
            }
        }
        EXPECT_EQ(files(), c.after);
        // Emptying the folder after each case lets the next case start from exactly its before
        // map.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
    }
}

TEST_F(SafeWrite, LineFeedsReachTheFileAsCrLf) {
    {
        ofstream out(target(), 0);
        out << "a\nb";
        out.commit();
    }
    // The literal is split because "\x0Ab" would read 'b' as a further hex digit of the escape.
    EXPECT_EQ(read("t.csv"), "a\x0D\x0A"
                             "b");
    {
        ofstream out(target(), 0);
        // A lone '\n', line feeds inside a std::string and std::endl each become CR LF, and put()
        // passes 'z' through unchanged.
        out << '\n' << std::string("x\n\ny") << std::endl;
        out.put('z');
        out.commit();
    }
    EXPECT_EQ(read("t.csv"), "\r\nx\r\n\r\ny\r\nz");
}

TEST_F(SafeWrite, KeepingABackupNeedsAnExistingTarget) {
    // Mode 2 first opens the target for reading, so without a target it raises a read failure and
    // creates no file at all.
    EXPECT_EQ(messageOf([&] { ofstream out(target(), 2); }),
              "File Open For Read Failed: " + path("t.csv") + ": Caused by: No such file or directory");
    EXPECT_EQ(files(), Files());
}

TEST_F(SafeWrite, AFileThatDoesNotOpenRaisesItsCause) {
    const std::string nowhere = path("missing/t.csv");
    // The message names the file that each mode opens first: the target for modes 0 and 2, and
    // target plus ".new" for modes 1 and 3.
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "File Open For Write Failed: " + nowhere},
        {1, "File Open For Write Failed: " + nowhere + ".new"},
        {2, "File Open For Read Failed: " + nowhere},
        {3, "File Open For Write Failed: " + nowhere + ".new"},
    };
    for (const auto& [mode, failure] : cases)
        EXPECT_EQ(messageOf([&] { ofstream out(nowhere.c_str(), mode); }),
                  failure + ": Caused by: No such file or directory");
    EXPECT_EQ(files(), Files());
}

// Each mode's writing of t.csv in the folder, committed: the messages raised, one per mode.
std::vector<std::string> writeInEveryMode(const std::string& folder, const std::vector<int>& modes) {
    std::vector<std::string> raised;
    for (int mode : modes)
        raised.push_back(messageOf([&] {
            ofstream out((folder + "/t.csv").c_str(), mode);
            out << std::string(20000, 'x') << "\n";
            out.commit();
        }));
    return raised;
}

TEST_F(SafeWrite, AFolderWithoutWritePermissionRaisesTheRealCause) {
    const std::string locked = path("locked");
    std::filesystem::create_directory(locked);
    write("locked/t.csv", "old");
    // A read-only file in a read-only folder: no new name can be created beside the target, and
    // the target itself cannot be opened for writing.
    chmod((locked + "/t.csv").c_str(), 0444);
    chmod(locked.c_str(), 0555);
    const std::string denied = ": Caused by: Permission denied";
    // Mode 2 fails on creating the backup name, and modes 1 and 3 fail on the ".new" name.
    const std::vector<std::string> expected = {
        "File Open For Write Failed: " + locked + "/t.csv" + denied,
        "File Open For Write Failed: " + locked + "/t.csv.new" + denied,
        "File Open For Write Failed: " + locked + "/t.csv.backup" + denied,
        "File Open For Write Failed: " + locked + "/t.csv.new" + denied,
    };
    // The writes run without privileges, since root would pass the permission bits. Messages go to
    // stderr so a mismatch shows what was actually raised.
    EXPECT_TRUE(runUnprivileged(folder, [&] {
        const std::vector<std::string> raised = writeInEveryMode(locked, {0, 1, 2, 3});
        if (raised != expected)
            for (const std::string& message : raised)
                fprintf(stderr, "raised: %s\n", message.c_str());
        return raised == expected;
    }));
    EXPECT_EQ(read("locked/t.csv"), "old");
    // One entry means no ".new" or ".backup" file was left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(locked), {}), 1);
}

TEST_F(SafeWrite, AFullFileSystemRaisesTheRealCause) {
    const std::string small = path("small");
    std::filesystem::create_directory(small);
    // A 64 KiB tmpfs needs root to mount; without it the test is skipped.
    if (geteuid() != 0 || mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "a small file system needs root";
    write("small/t.csv", "old");
    {
        std::ofstream filler(small + "/filler", std::ios::binary);
        const std::string block(512, 'f');
        // The filler grows in 512-byte blocks until a write or flush fails, leaving the file
        // system full.
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
    }
    const std::string full = ": Caused by: No space left on device";
    // Modes 1 and 3 report the target's name and mode 2 the backup's, each with ENOSPC as the
    // cause.
    EXPECT_EQ(writeInEveryMode(small, {1, 2, 3}), (std::vector<std::string>{
                                                      "File Write Failed: " + small + "/t.csv" + full,
                                                      "File Write Failed: " + small + "/t.csv.backup" + full,
                                                      "File Write Failed: " + small + "/t.csv" + full,
                                                  }));
    EXPECT_EQ(read("small/t.csv"), "old");
    // Two entries, t.csv and filler: nothing from the failed writes remains.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(small), {}), 2);
    // The plain mode writes the target itself: the failure is raised, the old content is gone.
    EXPECT_EQ(writeInEveryMode(small, {0}),
              std::vector<std::string>{"File Write Failed: " + small + "/t.csv" + full});
    umount(small.c_str());
}

TEST_F(SafeWrite, AFailedCommitKeepsTheOldTarget) {
    // Removing the target before the move would lose it when the new file is missing.
    write("t.csv", "old");
    // Without a stream no t.csv.new exists, so the commit raises naming the ".new" file before the
    // target is touched.
    EXPECT_EQ(messageOf([&] { commitSafeWrite(target(), 1); }),
              "File Write Failed: " + path("t.csv.new") + ": Caused by: No such file or directory");
    EXPECT_EQ(files(), (Files{{"t.csv", "old"}}));

    // A folder in the target's place cannot be replaced; the new file is rolled back.
    std::filesystem::remove(path("t.csv"));
    // A non-empty folder takes the target's name, so moving the new file onto it must fail.
    std::filesystem::create_directories(path("t.csv/inside"));
    {
        ofstream out(target(), 1);
        out << "new\n";
        // The commit raises "Is a directory" naming the target. Leaving the scope must then remove
        // t.csv.new.
        EXPECT_EQ(messageOf([&] { out.commit(); }),
                  "File Write Failed: " + path("t.csv") + ": Caused by: Is a directory");
    }
    EXPECT_TRUE(std::filesystem::is_directory(path("t.csv/inside")));
    EXPECT_FALSE(std::filesystem::exists(path("t.csv.new")));
}

TEST_F(SafeWrite, AWriteFailureIsNotCommitted) {
    write("t.csv", "old");
    STRING t = target();
    std::string expected = "File Write Failed: " + path("t.csv") + ": Caused by: File too large";
    EXPECT_TRUE(runUnprivileged(folder, [&] {
        // SIGXFSZ is ignored so that crossing RLIMIT_FSIZE makes the write fail with EFBIG instead
        // of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        // 1000 bytes as soft and hard limit; the 5000 bytes written exceed it.
        struct rlimit limit = {1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        ofstream out(t, 1);
        out << std::string(5000, 'x');
        const std::string raised = messageOf([&] { out.commit(); });
        if (raised != expected) fprintf(stderr, "raised: %s\n", raised.c_str());
        return raised == expected;
    }));
    // The failed commit neither replaced "old" nor left t.csv.new behind.
    EXPECT_EQ(files(), (Files{{"t.csv", "old"}}));
}

TEST_F(SafeWrite, ARollBackThatCannotCopyBackKeepsTheBackup) {
    write("t.csv", "old");
    {
        // Opening in mode 2 already copies "old" into t.csv.backup. The target is then replaced by
        // a folder, so the uncommitted roll-back cannot copy it back, and the backup must stay.
        ofstream out(target(), 2);
        out << "new\n";
        std::filesystem::remove(path("t.csv"));
        std::filesystem::create_directory(path("t.csv"));
    }
    EXPECT_EQ(read("t.csv.backup"), "old");
}

// A published file appears whole under its name, in a folder whose name is not
// ASCII too, and leaves nothing beside it; a failed writer leaves the old file.
TEST_F(SafeWrite, APublishedFileTakesItsNameWholeOrNotAtAll) {
    const std::string below = path("tmpü");
    std::filesystem::create_directory(below);
    // fromSystemName turns the path, including the non-ASCII folder name, into the STRING
    // publishFile expects.
    const STRING target = fromSystemName((below + "/topSeller.CSV").c_str());
    const auto inFolder = [&] {
        Files result;
        for (const auto& entry : std::filesystem::directory_iterator(below))
            result[entry.path().filename().string()] = *read("tmpü/" + entry.path().filename().string());
        return result;
    };
    // Published text keeps its bare line feeds, unlike the stream's CR LF.
    publishFile(target, STRING("code,menge\n1,2\n"));
    EXPECT_EQ(inFolder(), (Files{{"topSeller.CSV", "code,menge\n1,2\n"}}));

    // The callback gets the fresh name to fill. Only after it returns does the fresh file take the
    // target's name.
    publishFile(target, [](const STRING& fresh) {
        STDfile out(openFile(fresh, "wb"));
        ASSERT_TRUE(out);
        std::fputs("neu\n", out.get());
    });
    EXPECT_EQ(inFolder(), (Files{{"topSeller.CSV", "neu\n"}}));
    struct stat status {};
    ASSERT_EQ(::stat((below + "/topSeller.CSV").c_str(), &status), 0);
    // The published file ends with owner-only read and write permission bits.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // An exception from the callback propagates, and the previous content stays under the name.
    EXPECT_THROW(publishFile(target, [](const STRING&) { throw WriteError("x", EIO); }), WriteError);
    EXPECT_EQ(inFolder(), (Files{{"topSeller.CSV", "neu\n"}}));
    // A missing parent folder raises OpenWriteError.
    EXPECT_THROW(publishFile(fromSystemName((below + "/missing/t.csv").c_str()), STRING("x")),
                 OpenWriteError);
}
