/*
 * Tests for os::runProgram and os::startProgram. They cover exit statuses, passing arguments
 * without a shell, converting text arguments to UTF-8, raising when a program cannot start,
 * finding a bare name beside the running program, and startProgram returning before its child
 * ends. The fixture tests observe what a child received by having it write to a file in the
 * TempFolder folder, then reading that file back.
 */
#include "platform/os/process.h"

#include "core/charset.h"
#include "core/errors.h"
#include "platform/os/system.h"
#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

using namespace vesk;

namespace {

// Adds read, which returns the text of a file in the fixture's temporary folder.
class ProcessTest : public TempFolder {
protected:
    std::string read(const std::string& name) const { return test::fileText(path(name)); }
};

} // namespace

TEST(Process, RunProgramReturnsTheExitStatus) {
    struct Case {
        std::vector<STRING> arguments;
        int status;
    };
    // A child killed by signal 9 must report 128 + 9 = 137, the shell's way of encoding death by a
    // signal.
    const std::vector<Case> cases = {
        {{"true"}, 0},
        {{"false"}, 1},
        {{"sh", "-c", "exit 7"}, 7},
        {{"sh", "-c", "kill -9 $$"}, 128 + 9},
    };
    for (const Case& c : cases)
        EXPECT_EQ(os::runProgram(c.arguments), c.status) << c.arguments.back();
}

TEST_F(ProcessTest, ArgumentsArriveAsTheyAreWithoutAShell) {
    const std::string file = folder + "/argument";
    for (const char* argument : {"a b; touch injected", "$HOME \"quoted\" 'single' \\back", "*"}) {
        // The script writes its first positional parameter verbatim into the file named by its
        // second, and "sh" fills $0. If runProgram went through a shell, the semicolon would run
        // touch, and the quotes, $HOME and * would be expanded or stripped.
        ASSERT_EQ(os::runProgram({"sh", "-c", "printf %s \"$1\" > \"$2\"", "sh", argument, file.c_str()}), 0);
        EXPECT_EQ(read("argument"), argument);
    }
    // Checked after the loop, so any of the three arguments running the injected command fails
    // here.
    EXPECT_FALSE(std::filesystem::exists(folder + "/injected"));
}

TEST_F(ProcessTest, TextArgumentsReachTheProgramAsUtf8) {
    const std::string file = folder + "/argument";
    // The argument is a STRING in an ANSI charset, yet the file must hold UTF-8 bytes, so
    // runProgram converts text on its way to the program.
    ASSERT_EQ(os::runProgram({"sh", "-c", "printf %s \"$1\" > \"$2\"", "sh", "Grüß"_ansi, file.c_str()}), 0);
    EXPECT_EQ(read("argument"), "Grüß");
}

TEST_F(ProcessTest, AProgramThatCannotBeStartedRaises) {
    // A PATH of one empty folder: the search's cause does not depend on the user's PATH.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // PATH now names only the empty temporary folder, and it is put back before the empty-list
    // check.
    setenv("PATH", folder.c_str(), 1);
    // The waiting and the non-waiting entry points must raise the same message.
    for (bool wait : {true, false}) {
        try {
            if (wait)
                os::runProgram({"vesk-no-such-program"});
            else
                os::startProgram({"vesk-no-such-program"});
            ADD_FAILURE() << "no exception";
        } catch (const LibraryException& error) {
            EXPECT_STREQ(error.what(),
                         "Program Start Failed: vesk-no-such-program: Caused by: No such file or directory");
        }
    }
    setenv("PATH", path.c_str(), 1);
    // An empty argument list names no program and must raise too.
    EXPECT_THROW(os::runProgram({}), LibraryException);
}

TEST(Process, ABareNameIsFoundBesideTheRunningProgram) {
    // This test program itself stands beside the running program, and on no PATH.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").filename();
    EXPECT_EQ(os::runProgram({self.c_str(), "--gtest_filter=-*"}), 0);
}

TEST_F(ProcessTest, StartProgramReturnsWhileTheProgramRuns) {
    const std::string release = folder + "/release";
    const std::string done = folder + "/done";
    // The program waits for a file that only appears after startProgram returned.
    os::startProgram({"sh", "-c", "while [ ! -e \"$1\" ]; do sleep 0.01; done; : > \"$2\"", "sh",
                      release.c_str(), done.c_str()});
    // If startProgram waited for its child, the child would loop forever and the test would never
    // reach this line.
    std::ofstream(release).close();
    // Polls up to 1000 times 10 ms, about ten seconds, for the child to write done.
    for (int i = 0; i < 1000 && !std::filesystem::exists(done); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(done));
}
