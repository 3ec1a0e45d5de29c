#include "platform/os/desktop.h"

#include "platform/os/process.h"

namespace vesk::os {

namespace {

void openWithXdg(const STRING& path) {
    startProgram({"xdg-open", path});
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
