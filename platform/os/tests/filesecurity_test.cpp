/*
 * Tests FileSecurity, which takes the owner, group, mode and access ACL of one file and applies
 * them to another. As root, it checks that all four arrive and that a source without an ACL leaves
 * the target without one. It also checks that a symbolic link or a missing file makes the
 * constructor or applyTo raise, with the cause in the message.
 */
#include "platform/os/filesecurity.h"

#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace vesk;

namespace {

using FileSecurity = TempFolder;

// An ACL granting user 4242 read access besides the owner, group and mask entries.
std::string aclWithUser() {
    // The entries are appended as raw bytes after the header to form the attribute value; two
    // 16-bit fields and one 32-bit field leave no padding, so the array's bytes are exactly the
    // entries.
    struct Entry {
        uint16_t tag, perm;
        uint32_t id;
    };
    const Entry entries[] = {{0x01, 6, ~0u}, {0x02, 4, 4242}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 0, ~0u}};
    std::string bytes("\x02\0\0\0", 4);
    bytes.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return bytes;
}

} // namespace

TEST_F(FileSecurity, OwnerGroupModeAndAclMoveToTheReplacement) {
    if (geteuid() != 0) GTEST_SKIP() << "setting another owner needs root";
    write("old", "old");
    write("new", "new");
    ASSERT_EQ(chown(path("old").c_str(), 1234, 5678), 0);
    ASSERT_EQ(chmod(path("old").c_str(), 0640), 0);
    const std::string acl = aclWithUser();
    // A file system without ACL support rejects setxattr, so the test is skipped rather than
    // failed.
    if (setxattr(path("old").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "the temporary folder's file system keeps no ACLs";

    os::FileSecurity security(path("old").c_str());
    security.applyTo(path("new").c_str());
    struct stat st {};
    ASSERT_EQ(stat(path("new").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The buffer is larger than the expected ACL, so a longer value would still be read whole and
    // then show as a mismatch after resizing to the returned length.
    std::string back(acl.size() + 16, '\0');
    ssize_t n = getxattr(path("new").c_str(), "system.posix_acl_access", back.data(), back.size());
    ASSERT_GT(n, 0);
    back.resize(n);
    EXPECT_EQ(back, acl);

    // A file without an ACL hands on none.
    write("plain", "plain");
    os::FileSecurity(path("plain").c_str()).applyTo(path("new").c_str());
    // With a null buffer, getxattr only asks for the size; a negative result means the attribute
    // is absent.
    EXPECT_LT(getxattr(path("new").c_str(), "system.posix_acl_access", nullptr, 0), 0);
}

// The constructor refuses a link with a stat-for-read error and a missing file with the system's
// text, and applyTo refuses a link as its target with a stat-for-write error.
TEST_F(FileSecurity, LinksAndMissingFilesAreRefusedWithTheirCause) {
    write("target", "x");
    ASSERT_EQ(symlink(path("target").c_str(), path("link").c_str()), 0);
    EXPECT_NE(messageOf([&] { os::FileSecurity(path("link").c_str()); }).find("File Info For Read Failed"),
              std::string::npos);
    EXPECT_NE(messageOf([&] { os::FileSecurity(path("none").c_str()); }).find("No such file"),
              std::string::npos);
    os::FileSecurity security(path("target").c_str());
    EXPECT_NE(messageOf([&] { security.applyTo(path("link").c_str()); }).find("File Info For Write Failed"),
              std::string::npos);
}
