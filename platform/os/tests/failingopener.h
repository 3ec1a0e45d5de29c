#pragma once
// A desktop whose file opener fails: while it lives, DISPLAY names a display
// and the "xdg-open" found first along PATH ends with the given exit status,
// as xdg-open does where the desktop has no program for the file.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

class FailingDesktopOpener {
public:
    explicit FailingDesktopOpener(int status = 3) {
        std::string pattern = (std::filesystem::temp_directory_path() / "vesk-opener-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("no folder for the opener");
        folder = pattern;
        const std::string program = folder + "/xdg-open";
        std::ofstream(program) << "#!/bin/sh\nexit " << status << "\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        display = valueOf("DISPLAY");
        path = valueOf("PATH");
        setenv("DISPLAY", ":99", 1);
        setenv("PATH", (folder + ":" + path.value_or("")).c_str(), 1);
    }
    FailingDesktopOpener(const FailingDesktopOpener&) = delete;
    FailingDesktopOpener& operator=(const FailingDesktopOpener&) = delete;
    ~FailingDesktopOpener() {
        restore("DISPLAY", display);
        restore("PATH", path);
        std::filesystem::remove_all(folder);
    }

private:
    static std::optional<std::string> valueOf(const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }

    std::string folder;
    std::optional<std::string> display;
    std::optional<std::string> path;
};
