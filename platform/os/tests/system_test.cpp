/*
 * Tests that os::programFile and os::programFolder name the running executable, as resolved
 * through /proc/self/exe, and its folder. Also tests that os::userName takes the name of the
 * effective user from the user database.
 */
#include "platform/os/system.h"

#include "core/files.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

using namespace vesk;

TEST(System, ProgramFileAndFolderAreThoseOfTheRunningProgram) {
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(std::string(systemName(os::programFile()).c_str()), exe.string());
    EXPECT_EQ(std::string(systemName(os::programFolder()).c_str()), exe.parent_path().string());
}

TEST(System, UserNameComesFromTheUserDatabaseNotTheEnvironment) {
    const passwd* entry = getpwuid(geteuid());
    ASSERT_NE(entry, nullptr);
    // Both variables name someone else, so a name taken from the environment fails the comparison.
    setenv("USER", "somebody-else", 1);
    setenv("LOGNAME", "somebody-else", 1);
    EXPECT_STREQ(os::userName().c_str(), entry->pw_name);
}
