#pragma once
// Test helpers: a temporary folder per test, file bytes in and out, and a
// child process that runs without root's right to bypass permissions.

#include "core/errors.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "vesk-files-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(folder, ignored);
    }

    std::string path(const std::string& name) const { return folder + "/" + name; }

    // Readable by everyone, whatever the umask, as the unprivileged child of runUnprivileged reads it too.
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
        chmod(path(name).c_str(), 0644);
    }

    // The bytes of a file, or nothing when it does not exist.
    std::optional<std::string> read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        if (!in) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string folder;
};

// While it lives, the folders above folder that other users could not pass (a
// private TEMP) let them pass, by search right only: a child that gives up
// root's rights must still reach the folder. Only root needs it.
class PassableAbove {
public:
    explicit PassableAbove(const std::string& folder) {
        if (geteuid() != 0) return;
        for (auto above = std::filesystem::path(folder).parent_path(); above != above.root_path();
             above = above.parent_path()) {
            struct stat status {};
            if (::stat(above.c_str(), &status) == 0 && (status.st_mode & S_IXOTH) == 0 &&
                chmod(above.c_str(), (status.st_mode & 07777) | S_IXOTH) == 0)
                opened.emplace_back(above.string(), status.st_mode & 07777);
        }
    }
    PassableAbove(const PassableAbove&) = delete;
    PassableAbove& operator=(const PassableAbove&) = delete;
    ~PassableAbove() {
        for (const auto& [above, mode] : opened)
            chmod(above.c_str(), mode);
    }

private:
    std::vector<std::pair<std::string, mode_t>> opened;
};

// Runs check in a child process as an unprivileged user (when running as root);
// true when check returned true there. Whatever check raises ends the child,
// never the test in it.
template <typename Check> bool runUnprivileged(const std::string& folder, Check check) {
    chmod(folder.c_str(), 0777);
    const PassableAbove passable(folder);
    pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        bool passed = false;
        try {
            passed = check();
        } catch (...) {
        }
        _exit(passed ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The message of the library error that action raises.
inline std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const vesk::LibraryException& e) {
        return e.what();
    }
    return "(nothing raised)";
}
