#pragma once
// Test support of every floor: a temporary folder per test, whole files in and
// out, environment variables set for a while, and a child process that runs
// without root's right to bypass permissions.

#include "core/errors.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk::test {

// The bytes of a file, "" when it cannot be read.
std::string fileText(const std::string& path);
// The bytes of a file, or nothing when it does not exist.
std::optional<std::string> readFile(const std::string& path);
// The bytes as the whole file, with the rights the umask leaves.
void writeFile(const std::string& path, const std::string& bytes);
// The names a folder holds, sorted.
std::vector<std::string> namesIn(const std::string& folder);

// While it lives, the variable has the value; then the one it had before, or none.
class EnvironmentSetting {
public:
    EnvironmentSetting(const char* name, const std::string& value);
    EnvironmentSetting(const EnvironmentSetting&) = delete;
    EnvironmentSetting& operator=(const EnvironmentSetting&) = delete;
    ~EnvironmentSetting();

private:
    std::string name;
    std::optional<std::string> before;
};

// A fresh folder, private as mkdtemp makes it, under the system's temporary
// folder; removed with all it holds when it goes, even where a test took the
// owner's rights away.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& prefix = "vesk-files");
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder();

    std::string path(const std::string& name) const { return folder + "/" + name; }
    // Readable by everyone, whatever the umask, as the unprivileged child of runUnprivileged reads it too.
    void write(const std::string& name, const std::string& bytes) const;
    // The bytes of a file, or nothing when it does not exist.
    std::optional<std::string> read(const std::string& name) const { return readFile(path(name)); }

    std::string folder;
};

} // namespace vesk::test

// The fixture of a temporary folder per test, made in SetUp and removed in TearDown.
class TempFolder : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string path(const std::string& name) const { return folder + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const { temporary->write(name, bytes); }
    std::optional<std::string> read(const std::string& name) const {
        return vesk::test::readFile(path(name));
    }

    std::string folder;

private:
    std::optional<vesk::test::TemporaryFolder> temporary;
};

// A temporary folder per test that TEMP names, so the files the library leaves
// in the temporary folder land there.
class TempEnvironment : public TempFolder {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    std::optional<vesk::test::EnvironmentSetting> temp;
};

// While it lives, the folders above folder that other users could not pass (a
// private TEMP) let them pass, by search right only: a child that gives up
// root's rights must still reach the folder. Only root needs it. Their modes
// come back when the last one of every test program running ends.
class PassableAbove {
public:
    explicit PassableAbove(const std::string& folder);
    PassableAbove(const PassableAbove&) = delete;
    PassableAbove& operator=(const PassableAbove&) = delete;
    ~PassableAbove();

private:
    int users = -1;
};

// Runs check in a child process as an unprivileged user (when running as root);
// true when check returned true there. Whatever check raises ends the child,
// never the test in it.
bool runUnprivileged(const std::string& folder, const std::function<bool()>& check);

// The message of the library error that action raises.
std::string messageOf(const std::function<void()>& action);
