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

// Without a display xdg-open would start nothing the user sees.
void openWithXdg(const STRING& path) {
    if (!hasDisplay()) throw NoDesktopOpener(path);
    try {
        startProgram({"xdg-open", path});
    } catch (const LibraryException&) {
        throw NoDesktopOpener(path);
    }
}

std::function<void(const STRING&)>& opener() {
    static std::function<void(const STRING&)> current = openWithXdg;
    return current;
}

} // namespace

void openWithDesktop(const STRING& path) {
    opener()(path);
}

void setDesktopOpener(std::function<void(const STRING&)> replacement) {
    opener() = replacement ? std::move(replacement) : openWithXdg;
}

} // namespace vesk::os
