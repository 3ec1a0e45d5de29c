/*
 * Tests for the shared-folder functions. refuseLinksAlong and refuseLinksIn must reject symbolic
 * links on a path or below a folder, shareFolder must set group modes over a tree without
 * following links, and ensureGroup and addUserToGroup must manage a group. The fixture builds a
 * data tree and a private "elsewhere" folder for links to point at. Any mode change made through a
 * link therefore shows up in elsewhere's modes.
 */
#include "platform/os/sharedfolder.h"

#include "testsupport/tempfolder.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

class SharedFolder : public TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        std::filesystem::create_directories(path("data/sub"));
        std::filesystem::create_directories(path("elsewhere"));
        write("data/database.sqlite", "db");
        write("data/sub/file", "f");
        write("elsewhere/key", "key");
        // Private modes on the link targets, so any change that leaks through a link is visible.
        chmod(path("elsewhere").c_str(), 0700);
        chmod(path("elsewhere/key").c_str(), 0600);
    }
    mode_t modeOf(const std::string& name) const {
        struct stat st {};
        // lstat reports a link's own mode rather than its target's. Masking with 07777 keeps the
        // permission, setuid, setgid and sticky bits and drops the file type.
        lstat(path(name).c_str(), &st);
        return st.st_mode & 07777;
    }
};

} // namespace

TEST_F(SharedFolder, LinksAlongAPathOrInAFolderAreRefused) {
    ASSERT_EQ(symlink(path("elsewhere").c_str(), path("data/backup").c_str()), 0);
    ASSERT_EQ(symlink(path("data").c_str(), path("viaLink").c_str()), 0);
    // Each case gives a path and the expected messages from refuseLinksAlong, which checks the
    // path's own components, and from refuseLinksIn, which also searches below the folder. For
    // "data", only refuseLinksIn raises, because the backup link lies inside it. A missing path
    // raises nothing, and "(nothing raised)" stands for no exception.
    const struct {
        std::string path;
        std::string along;
        std::string in;
    } cases[] = {
        {path("data"), "(nothing raised)", "Symbolic link refused: " + path("data/backup")},
        {path("data/backup"), "Symbolic link refused: " + path("data/backup"),
         "Symbolic link refused: " + path("data/backup")},
        {path("data/backup/deeper"), "Symbolic link refused: " + path("data/backup"),
         "Symbolic link refused: " + path("data/backup")},
        {path("viaLink/sub"), "Symbolic link refused: " + path("viaLink"),
         "Symbolic link refused: " + path("viaLink")},
        {path("data/sub"), "(nothing raised)", "(nothing raised)"},
        {path("missing/below"), "(nothing raised)", "(nothing raised)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(messageOf([&] { os::refuseLinksAlong(c.path.c_str()); }), c.along) << c.path;
        EXPECT_EQ(messageOf([&] { os::refuseLinksIn(c.path.c_str()); }), c.in) << c.path;
    }
}

TEST_F(SharedFolder, SharingSetsTheModesBelowAndFollowsNoLink) {
    ASSERT_EQ(symlink(path("elsewhere").c_str(), path("data/sub/folderLink").c_str()), 0);
    ASSERT_EQ(symlink(path("elsewhere/key").c_str(), path("data/fileLink").c_str()), 0);
    // No owner and the caller's effective group, so sharing needs no root.
    os::shareFolder(path("data").c_str(), std::nullopt, getegid());
    for (const char* folder : {"data", "data/sub"})
        EXPECT_EQ(modeOf(folder), 02770u) << folder;
    for (const char* file : {"data/database.sqlite", "data/sub/file"})
        EXPECT_EQ(modeOf(file), 0660u) << file;
    // The targets of both links keep their modes and content, so shareFolder followed neither
    // link.
    EXPECT_EQ(modeOf("elsewhere"), 0700u);
    EXPECT_EQ(modeOf("elsewhere/key"), 0600u);
    EXPECT_EQ(read("elsewhere/key"), "key");

    // Naming a link as the folder to share is refused outright, and its target stays untouched.
    EXPECT_EQ(
        messageOf([&] { os::shareFolder(path("data/sub/folderLink").c_str(), std::nullopt, std::nullopt); }),
        "Symbolic link refused: " + path("data/sub/folderLink"));
    EXPECT_EQ(modeOf("elsewhere"), 0700u);
}

TEST(ClubGroup, IsMadeOnceAndTakesTheUser) {
    if (geteuid() != 0) GTEST_SKIP() << "making a group needs root";
    const std::string name = "vesktest" + std::to_string(getpid());
    const gid_t made = os::ensureGroup(name.c_str());
    // A second call finds the existing group and returns the same id.
    EXPECT_EQ(os::ensureGroup(name.c_str()), made);
    ASSERT_NE(getgrnam(name.c_str()), nullptr);
    EXPECT_EQ(getgrnam(name.c_str())->gr_gid, made);
    // root belongs to its own group already: nothing to add, nothing run.
    EXPECT_EQ(messageOf([] { os::addUserToGroup("root", "root"); }), "(nothing raised)");
    // An unknown user must raise.
    EXPECT_NE(messageOf([&] { os::addUserToGroup("no-such-user-here", name.c_str()); }), "(nothing raised)");
    // Removes the group made by this test.
    EXPECT_EQ(std::system(("/usr/sbin/groupdel " + name).c_str()), 0);
    // The club group's name comes from VESK_CLUB_GROUP when it is set, else it defaults to
    // "clubtill".
    EXPECT_EQ(os::clubGroupName(),
              std::getenv("VESK_CLUB_GROUP") ? std::getenv("VESK_CLUB_GROUP") : "clubtill");
}
