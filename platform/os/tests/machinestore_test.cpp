/*
 * Tests MachineKey and importRegistryFile against a store file that VESK_MACHINE_STORE points into
 * a temporary etc folder. The tests check that values persist in a REGEDIT4 text, that names match
 * regardless of case, and that another writer's change is read back. They also check that opening
 * with creation only tests the right to write, and that known folders get defaults unless the
 * store holds them. Finally, an import merges only machine keys and leaves the store untouched
 * when any line is bad.
 */
#include "platform/os/machinestore.h"

#include "core/errors.h"
#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

using namespace vesk;

namespace {

class MachineStore : public TempFolder {
protected:
    // Each test gets a fresh etc folder and store file in its own temporary folder, so no test
    // sees another's values.
    void SetUp() override {
        TempFolder::SetUp();
        std::filesystem::create_directory(path("etc"));
        setenv("VESK_MACHINE_STORE", path("etc/machine.reg").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("VESK_MACHINE_STORE");
        TempFolder::TearDown();
    }

    // Reads through a fresh MachineKey each time, so values come from the store rather than from
    // the key that wrote them. "(no key)" tells a missing key apart from an empty value.
    static STRING value(const char* key, const char* name) {
        os::MachineKey k;
        return k.openKey(key, false) ? k.readString(name) : STRING("(no key)");
    }
};

} // namespace

TEST_F(MachineStore, ValuesPersistAndNamesIgnoreCase) {
    os::MachineKey key;
    ASSERT_TRUE(key.openKey("SOFTWARE\\Nordstadt\\Kasse", true));
    // The value holds non-ASCII text, quotes and backslashes, all of which must survive the file's
    // escaping.
    key.writeString("Path", "/opt/Zürich \"A\\B\"");
    key.closeKey();
    EXPECT_TRUE(read("etc/machine.reg")->starts_with("REGEDIT4"));
    // A trailing backslash and different case, in both the key path and the value name, still find
    // the value.
    EXPECT_STREQ(value("software\\NORDSTADT\\kasse\\", "PATH").c_str(), "/opt/Zürich \"A\\B\"");

    // Another writer's change reaches this process.
    write("etc/machine.reg",
          "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nordstadt\\Kasse]\r\n\"path\"=\"/srv\"\r\n");
    // The file was replaced with CRLF line ends and a lower-case value name, and the next read
    // sees the new value.
    EXPECT_STREQ(value("SOFTWARE\\Nordstadt\\Kasse", "Path").c_str(), "/srv");
}

// Opening a missing key with creation succeeds but writes no file, and the key holds no values
// yet.
TEST_F(MachineStore, OpeningWithCreationTestsTheRightToWriteWithoutWriting) {
    os::MachineKey key;
    EXPECT_FALSE(key.openKey("SOFTWARE\\Missing", false));
    EXPECT_TRUE(key.openKey("SOFTWARE\\Missing", true));
    EXPECT_FALSE(read("etc/machine.reg").has_value());
    EXPECT_FALSE(key.valueExists("x"));

    // The rest needs root in order to run as an unprivileged user.
    if (geteuid() != 0) return;
    // A user who may not write the store's folder may not install.
    chmod(path("etc").c_str(), 0755);
    // As a user who cannot write etc, creation is refused, while opening an existing key for
    // reading still works.
    EXPECT_TRUE(runUnprivileged(folder, [] {
        os::MachineKey k;
        return !k.openKey("SOFTWARE\\Missing", true) && k.openKey(os::currentVersionKey, false);
    }));
}

// Where the store lacks them, root gets system-wide folders and other users a folder under their
// home. Once the store's key names ProgramFilesDir, that value wins, and a value missing from that
// key reads as empty.
TEST_F(MachineStore, KnownFoldersAreFilledUnlessTheStoreHasThem) {
    const bool root = geteuid() == 0;
    const STRING programs = value(os::currentVersionKey, "ProgramFilesDir");
    if (root) {
        EXPECT_STREQ(programs.c_str(), "/opt");
        EXPECT_STREQ(value(os::currentVersionKey, "CommonFilesDir").c_str(), "/usr/local/lib");
        EXPECT_STREQ(value(os::shellFoldersKey, "Common AppData").c_str(), "/var/lib");
        EXPECT_STREQ(value(os::shellFoldersKey, "Common Programs").c_str(), "/usr/local/share/applications");
    } else {
        EXPECT_TRUE(programs.endsWith("/.local/opt"));
    }
    write("etc/machine.reg", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion]\n"
                             "\"ProgramFilesDir\"=\"/test/programs\"\n");
    EXPECT_STREQ(value(os::currentVersionKey, "ProgramFilesDir").c_str(), "/test/programs");
    EXPECT_STREQ(value(os::currentVersionKey, "ProgramW6432Dir").c_str(), "");
}

// The import deletes the value marked =-, turns dword:0000000a into "10", sets the default value
// from @ and creates the subkey. The HKEY_CURRENT_USER section is ignored.
TEST_F(MachineStore, ImportMergesMachineKeysAndRefusesBadLines) {
    os::MachineKey key;
    ASSERT_TRUE(key.openKey("SOFTWARE\\Engine", true));
    key.writeString("Keep", "1");
    key.writeString("Drop", "2");
    write("import.reg",
          "REGEDIT4\n; comment\n"
          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Engine]\n\"Drop\"=-\n\"Count\"=dword:0000000a\n@=\"default\"\n"
          "[HKEY_CURRENT_USER\\Software\\Other]\n\"x\"=\"y\"\n"
          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Engine\\Settings]\n\"Driver\"=\"SQLite\"\n"
          "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Old]\n");
    os::importRegistryFile(path("import.reg").c_str());
    EXPECT_STREQ(value("SOFTWARE\\Engine", "Keep").c_str(), "1");
    EXPECT_FALSE(key.valueExists("Drop"));
    EXPECT_STREQ(value("SOFTWARE\\Engine", "Count").c_str(), "10");
    EXPECT_STREQ(value("SOFTWARE\\Engine", "").c_str(), "default");
    EXPECT_STREQ(value("SOFTWARE\\Engine\\Settings", "Driver").c_str(), "SQLite");
    EXPECT_STREQ(value("Software\\Other", "x").c_str(), "(no key)");

    const std::string before = *read("etc/machine.reg");
    // A file without the REGEDIT4 header, a broken quote and a hex value each raise "Bad registry
    // file". The store's text stays byte for byte the same, so nothing from a bad file is applied.
    for (const char* bad : {"not a registry file\n", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"open=\"x\"\n",
                            "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=hex:01,02\n"}) {
        write("bad.reg", bad);
        EXPECT_NE(
            messageOf([&] { os::importRegistryFile(path("bad.reg").c_str()); }).find("Bad registry file"),
            std::string::npos)
            << bad;
    }
    EXPECT_EQ(*read("etc/machine.reg"), before);
    // A missing import file raises the open-for-read error instead of being taken as empty.
    EXPECT_NE(messageOf([&] {
                  os::importRegistryFile(path("none.reg").c_str());
              }).find("File Open For Read Failed"),
              std::string::npos);
}
