#include "core/errors.h"
#include "core/safefile.h"

#include "tempfolder.h"

#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <map>
#include <vector>

using namespace vesk;

namespace {

using Files = std::map<std::string, std::string>;

class SafeWrite : public TempFolder {
protected:
    STRING target() const { return STRING(path("t.csv").c_str()); }

    // Every file in the folder with its bytes.
    Files files() const {
        Files result;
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
    EXPECT_EQ(read("t.csv"), "a\x0D\x0A"
                             "b");
    {
        ofstream out(target(), 0);
        out << '\n' << std::string("x\n\ny") << std::endl;
        out.put('z');
        out.commit();
    }
    EXPECT_EQ(read("t.csv"), "\r\nx\r\n\r\ny\r\nz");
}

TEST_F(SafeWrite, KeepingABackupNeedsAnExistingTarget) {
    EXPECT_EQ(messageOf([&] { ofstream out(target(), 2); }),
              "File Open For Read Failed: " + path("t.csv") + ": Caused by: No such file or directory");
    EXPECT_EQ(files(), Files());
}

TEST_F(SafeWrite, AFileThatDoesNotOpenWritesNothing) {
    STRING nowhere(path("missing/t.csv").c_str());
    ofstream out(nowhere, 0);
    EXPECT_FALSE(out.is_open());
    out << "x\n";
    EXPECT_NO_THROW(out.commit());
    EXPECT_EQ(files(), Files());
}

TEST_F(SafeWrite, AFailedCommitKeepsTheOldTarget) {
    // Removing the target before the move would lose it when the new file is missing.
    write("t.csv", "old");
    EXPECT_EQ(messageOf([&] { commitSafeWrite(target(), 1); }),
              "File Write Failed: " + path("t.csv") + ": Caused by: No such file or directory");
    EXPECT_EQ(files(), (Files{{"t.csv", "old"}}));

    // A folder in the target's place cannot be replaced; the new file is rolled back.
    std::filesystem::remove(path("t.csv"));
    std::filesystem::create_directories(path("t.csv/inside"));
    {
        ofstream out(target(), 1);
        out << "new\n";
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
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        ofstream out(t, 1);
        out << std::string(5000, 'x');
        return messageOf([&] { out.commit(); }) == expected;
    }));
    EXPECT_EQ(files(), (Files{{"t.csv", "old"}}));
}

TEST_F(SafeWrite, ARollBackThatCannotCopyBackKeepsTheBackup) {
    write("t.csv", "old");
    {
        ofstream out(target(), 2);
        out << "new\n";
        std::filesystem::remove(path("t.csv"));
        std::filesystem::create_directory(path("t.csv"));
    }
    EXPECT_EQ(read("t.csv.backup"), "old");
}
