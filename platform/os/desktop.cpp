#include "platform/os/desktop.h"

#include "platform/os/process.h"

#include <cstdlib>

namespace vesk::os {

namespace {

bool hasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = std::getenv(name); value && *value) return true;
    return false;
}

// Without a display xdg-open would start nothing the user sees. Where the
// desktop has no program for the file, xdg-open starts but ends with an error.
void openWithXdg(const STRING& path, const OpenerFailed& failed) {
    if (!hasDisplay()) throw NoDesktopOpener(path);
    try {
        startWatchedProgram({"xdg-open", path}, [path, failed](int status) {
            if (status != 0 && failed) failed(NoDesktopOpener(path));
        });
    } catch (const LibraryException&) {
        throw NoDesktopOpener(path);
    }
}

using Opener = std::function<void(const STRING&, const OpenerFailed&)>;

Opener& opener() {
    static Opener current = openWithXdg;
    return current;
}

} // namespace

void openWithDesktop(const STRING& path, OpenerFailed failed) {
    opener()(path, failed);
}

void setDesktopOpener(std::function<void(const STRING&)> replacement) {
    if (!replacement) {
        opener() = openWithXdg;
        return;
    }
    opener() = [replacement = std::move(replacement)](const STRING& path, const OpenerFailed&) {
        replacement(path);
    };
}

} // namespace vesk::os
