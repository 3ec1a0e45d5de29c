/*
 * Tests which user invokingUser reports from SUDO_UID or PKEXEC_UID, and that runProgramAsUser
 * runs programs as that user with that user's home, or as root when given none.
 */
#include "platform/os/invokinguser.h"

#include "core/errors.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

using namespace vesk;

// With neither variable set there is no invoking user, and a value of 0 or one that is not a whole
// number gives none. 65534 gives a user only when running as root and the account exists.
TEST(InvokingUser, OnlyRootRunsOnSomebodysBehalf) {
    unsetenv("SUDO_UID");
    unsetenv("PKEXEC_UID");
    EXPECT_FALSE(os::invokingUser());
    setenv("SUDO_UID", "65534", 1);
    std::optional<os::InvokingUser> user = os::invokingUser();
    EXPECT_EQ(user.has_value(), geteuid() == 0 && getpwuid(65534) != nullptr);
    setenv("SUDO_UID", "0", 1);
    EXPECT_FALSE(os::invokingUser());
    setenv("SUDO_UID", "12x", 1);
    EXPECT_FALSE(os::invokingUser());
    unsetenv("SUDO_UID");
}

TEST(InvokingUser, ProgramsRunAsThatUser) {
    if (geteuid() != 0 || !getpwuid(65534)) GTEST_SKIP() << "changing the user needs root";
    setenv("PKEXEC_UID", "65534", 1);
    std::optional<os::InvokingUser> user = os::invokingUser();
    unsetenv("PKEXEC_UID");
    ASSERT_TRUE(user);
    const std::string home = std::string("test \"$HOME\" = '") + getpwuid(65534)->pw_dir + "'";
    EXPECT_EQ(os::runProgramAsUser({"/bin/sh", "-c", "test \"$(id -u)\" = 65534"}, user), 0);
    EXPECT_EQ(os::runProgramAsUser({"/bin/sh", "-c", home.c_str()}, user), 0);
    EXPECT_EQ(os::runProgramAsUser({"/bin/sh", "-c", "test \"$(id -u)\" = 0"}, std::nullopt), 0);
    // A bare program name is still found along PATH, and the program's exit status comes back
    // unchanged.
    EXPECT_EQ(os::runProgramAsUser({"sh", "-c", "exit 3"}, user), 3);
    try {
        // A program that cannot be started raises LibraryException with the system's text instead
        // of returning a status.
        os::runProgramAsUser({"/nonexistent/program"}, user);
        FAIL();
    } catch (const LibraryException& e) {
        EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos) << e.what();
    }
}
