/*
 * Finds the user who ran the program as root through sudo or pkexec, and starts programs as that
 * user. invokingUser answers only while the effective user is root: it takes the id from SUDO_UID,
 * else PKEXEC_UID, and takes the ids, name and home folder from the user database. spawnAs has
 * prepare build every string, pointer array and group list before forking, so the child only makes
 * system calls: it switches groups, then group, then user, and then executes. A close-on-exec pipe
 * tells the parent whether that exec happened.
 */
#include "platform/os/invokinguser.h"

#include "core/charset.h"
#include "core/errors.h"
#include "core/files.h"
#include "platform/os/process.h"
#include "platform/os/system.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

extern char** environ;

namespace vesk::os {

namespace {

// Accepts only plain decimal text from 1 to 0xFFFFFFFE: "1000" gives 1000, while an unset or empty
// variable, "0", "1000x" or an overflowing number gives nothing.
std::optional<uid_t> uidFrom(const char* variable) {
    const char* text = std::getenv(variable);
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    unsigned long value = std::strtoul(text, &end, 10);
    if (errno || *end || value == 0 || value > 0xFFFFFFFEul) return std::nullopt;
    return static_cast<uid_t>(value);
}

// Everything the child needs, made before the fork: after it only system calls run.
struct Launch {
    std::string file;
    std::vector<std::string> words;
    std::vector<std::string> environment;
    std::vector<gid_t> groups;
};

Launch prepare(const std::vector<STRING>& arguments, const InvokingUser& user) {
    if (arguments.empty()) throw LibraryException("Program Start Failed");
    Launch launch;
    STRING name = arguments[0];
    // A bare name is first looked for beside this program and taken from there when it is
    // executable; otherwise execvpe searches PATH for it.
    if (name.searchChar('/') < 0) {
        const STRING besideUs = programFolder() + "/" + name;
        if (access(systemName(besideUs).c_str(), X_OK) == 0) name = besideUs;
    }
    launch.file = systemName(name).c_str();
    for (const STRING& argument : arguments)
        launch.words.push_back(encodeUTF8(argument).c_str());
    // The caller's environment is kept, except HOME, USER and LOGNAME, which are replaced below so
    // that they name the user rather than root.
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        if (text.starts_with("HOME=") || text.starts_with("USER=") || text.starts_with("LOGNAME=")) continue;
        launch.environment.push_back(text);
    }
    launch.environment.push_back("HOME=" + std::string(systemName(user.home).c_str()));
    launch.environment.push_back("USER=" + std::string(systemName(user.name).c_str()));
    launch.environment.push_back("LOGNAME=" + std::string(systemName(user.name).c_str()));
    int count = 64;
    launch.groups.resize(count);
    const std::string login = systemName(user.name).c_str();
    // getgrouplist fails while the list is too short and then sets count to the size it needs, so
    // the list grows until it fits; the final resize drops the unused slots.
    while (getgrouplist(login.c_str(), user.gid, launch.groups.data(), &count) < 0)
        launch.groups.resize(count);
    launch.groups.resize(count);
    return launch;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

pid_t spawnAs(const std::vector<STRING>& arguments, const InvokingUser& user, bool ownSession) {
    Launch launch = prepare(arguments, user);
    std::vector<char*> argv = pointers(launch.words), envp = pointers(launch.environment);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) throw LibraryException("Program Start Failed");
    pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        // Groups and group can only be changed while still root; setuid comes last because after
        // it the process is no longer root and the others would be refused.
        if ((!ownSession || setsid() >= 0) && setgroups(launch.groups.size(), launch.groups.data()) == 0 &&
            setgid(user.gid) == 0 && setuid(user.uid) == 0)
            execvpe(launch.file.c_str(), argv.data(), envp.data());
        int error = errno;
        (void)!write(report[1], &error, sizeof error);
        // A failed step sends its errno through the pipe; _exit skips the destructors and exit
        // handlers copied from the parent.
        _exit(127);
    }
    int error = child < 0 ? errno : 0;
    close(report[1]);
    // A full errno read means the child failed and is about to exit, so it is reaped here. A
    // successful exec closes the close-on-exec pipe, so the read gets nothing and error is
    // cleared.
    if (child > 0 && read(report[0], &error, sizeof error) == sizeof error) {
        waitpid(child, nullptr, 0);
    } else if (child > 0) {
        error = 0;
    }
    close(report[0]);
    if (error) {
        LibraryException failure("Program Start Failed");
        failure.addErrorText(arguments[0]);
        failure.addSystemError(error);
        throw failure;
    }
    return child;
}

} // namespace

std::optional<InvokingUser> invokingUser() {
    if (geteuid() != 0) return std::nullopt;
    std::optional<uid_t> uid = uidFrom("SUDO_UID");
    if (!uid) uid = uidFrom("PKEXEC_UID");
    if (!uid) return std::nullopt;
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 1024);
    passwd entry{};
    passwd* found = nullptr;
    while (getpwuid_r(*uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (!found) return std::nullopt;
    return InvokingUser{found->pw_uid, found->pw_gid, fromSystemName(found->pw_name),
                        fromSystemName(found->pw_dir)};
}

void startProgramAsUser(const std::vector<STRING>& arguments, const std::optional<InvokingUser>& user) {
    if (!user) return startProgram(arguments);
    pid_t child = spawnAs(arguments, *user, true);
    std::thread([child] { waitForEnd(child); }).detach();
}

int runProgramAsUser(const std::vector<STRING>& arguments, const std::optional<InvokingUser>& user) {
    if (!user) return runProgram(arguments);
    return waitForEnd(spawnAs(arguments, *user, false));
}

} // namespace vesk::os
