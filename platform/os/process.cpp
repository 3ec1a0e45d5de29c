#include "platform/os/process.h"

#include "core/charset.h"
#include "core/errors.h"
#include "core/files.h"
#include "platform/os/system.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace vesk::os {

namespace {

// The file to execute: a bare name that lies beside the running program is
// taken from there; otherwise posix_spawnp searches PATH.
STRING executablePath(const STRING& name) {
    if (name.searchChar('/') >= 0) return name;
    STRING besideUs = programFolder() + "/" + name;
    return access(systemName(besideUs).c_str(), X_OK) == 0 ? besideUs : name;
}

class SpawnAttributes {
public:
    explicit SpawnAttributes(bool ownSession) {
        posix_spawnattr_init(&attributes);
        if (ownSession) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
    const posix_spawnattr_t* get() const { return &attributes; }

private:
    posix_spawnattr_t attributes;
};

pid_t spawn(const std::vector<STRING>& arguments, bool ownSession) {
    if (arguments.empty()) throw LibraryException("Program Start Failed");
    // Arguments are text, not names: only the program file gets the name rules.
    std::vector<STRING> bytes;
    for (const STRING& argument : arguments)
        bytes.push_back(encodeUTF8(argument));
    std::vector<char*> argv;
    for (const STRING& argument : bytes)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const STRING file = systemName(executablePath(arguments[0]));
    SpawnAttributes attributes(ownSession);
    pid_t child = 0;
    int result = posix_spawnp(&child, file.c_str(), nullptr, attributes.get(), argv.data(), environ);
    if (result != 0) {
        LibraryException error("Program Start Failed");
        error.addErrorText(arguments[0]);
        error.addSystemError(result);
        throw error;
    }
    return child;
}

} // namespace

int waitForEnd(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

void startProgram(const std::vector<STRING>& arguments) {
    startWatchedProgram(arguments, {});
}

void startWatchedProgram(const std::vector<STRING>& arguments, std::function<void(int)> ended) {
    pid_t child = spawn(arguments, true);
    // Nobody waits for a detached program; this collects its exit so that it leaves no zombie.
    std::thread([child, ended = std::move(ended)] {
        const int status = waitForEnd(child);
        if (ended) ended(status);
    }).detach();
}

int runProgram(const std::vector<STRING>& arguments) {
    return waitForEnd(spawn(arguments, false));
}

} // namespace vesk::os
