#pragma once
// A desktop whose file opener fails: while it lives, DISPLAY names a display
// and the "xdg-open" found first along PATH ends with the given exit status,
// as xdg-open does where the desktop has no program for the file.

#include "testsupport/tempfolder.h"

#include <filesystem>
#include <string>

class FailingDesktopOpener {
public:
    explicit FailingDesktopOpener(int status = 3)
        : folder("vesk-opener"), display("DISPLAY", ":99"),
          path("PATH", folder.folder + ":" + valueOf("PATH")) {
        const std::string program = folder.path("xdg-open");
        vesk::test::writeFile(program, "#!/bin/sh\nexit " + std::to_string(status) + "\n");
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    }

private:
    static std::string valueOf(const char* name) {
        const char* value = std::getenv(name);
        return value ? value : "";
    }

    vesk::test::TemporaryFolder folder;
    vesk::test::EnvironmentSetting display;
    vesk::test::EnvironmentSetting path;
};
