#pragma once
// A machine in a temporary folder: a machine store whose known folders lie
// below it, and a distribution of fixture programs, engine files and the
// initial database.

#include "apps/setup/Installation.h"

#include "setupfixture.h"

#include "core/files.h"
#include "platform/os/desktop.h"
#include "platform/os/machinestore.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/tests/guitest.h"

#include <grp.h>
#include <unistd.h>

#include <cstdlib>

class SetupRoot : public TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        testApplication();
        // The machine's store, which every user reads, whatever the umask.
        std::filesystem::create_directories(path("etc"));
        chmod(path("etc").c_str(), 0755);
        write("etc/machine.reg",
              "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion]\n"
              "\"ProgramFilesDir\"=\"" +
                  path("opt") + "\"\n\"CommonFilesDir\"=\"" + path("lib") +
                  "\"\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\"
                  "Shell Folders]\n\"Common AppData\"=\"" +
                  path("var") + "\"\n\"Common Programs\"=\"" + path("menu") + "\"\n");
        setenv("VESK_MACHINE_STORE", path("etc/machine.reg").c_str(), 1);
        unsetenv("VESK_DB_CONFIG");
        // The data go to the test's own group, never to whoever ran the tests through sudo.
        unsetenv("SUDO_UID");
        unsetenv("PKEXEC_UID");
        if (const group* own = getgrgid(getegid())) setenv("VESK_CLUB_GROUP", own->gr_name, 1);
        vesk::os::setDesktopOpener([this](const vesk::STRING& folder) { opened.push_back(folder.c_str()); });
    }
    void TearDown() override {
        vesk::os::setDesktopOpener({});
        unsetenv("VESK_MACHINE_STORE");
        unsetenv("VESK_CLUB_GROUP");
        TempFolder::TearDown();
    }

    // The fixture distribution in dist/, described with the database version.
    void makeDistribution(int dbVersion, const std::string& extra = "") {
        for (const char* folder : {"dist/PROGRAM", "dist/BDE/registry", "dist/DATA"})
            std::filesystem::create_directories(path(folder));
        using std::filesystem::copy_options;
        std::filesystem::copy_file(fixtureProgram("1_0_0_1"), path("dist/PROGRAM/kasse"),
                                   copy_options::overwrite_existing);
        std::filesystem::copy_file(fixtureProgram("1_0_0_1"), path("dist/PROGRAM/tillbase"),
                                   copy_options::overwrite_existing);
        write("dist/PROGRAM/readme.txt", "readme");
        std::filesystem::copy_file(VESK_PROJECT_SOURCE "/data/BDE/IDAPI32.CFG", path("dist/BDE/IDAPI32.CFG"),
                                   copy_options::overwrite_existing);
        std::filesystem::copy_file(VESK_PROJECT_SOURCE "/data/BDE/registry/bde.reg",
                                   path("dist/BDE/registry/bde.reg"), copy_options::overwrite_existing);
        std::filesystem::copy_file(VESK_BUILD "/data/RIVOD/database.sqlite",
                                   path("dist/DATA/database.sqlite"), copy_options::overwrite_existing);
        write("dist/setup.xml",
              "<?xml version=\"1.0\"?>\n<setup>\n"
              "<application title=\"Schankwerk\" author=\"Nordstadt-Verein\" version=\"1.0.0\"/>\n"
              "<source><group name=\"PROGRAM\" destination=\"$ProgramFiles32\"/>"
              "<file source=\"PROGRAM\\kasse\"/><file source=\"PROGRAM\\tillbase\"/>"
              "<file source=\"PROGRAM\\readme.txt\"/></source>\n"
              "<icons Group=\"Schankwerk\"><icon title=\"Kasse\" target=\"PROGRAM\\kasse\" main=\"yes\"/>"
              "<icon title=\"Datenbank\" target=\"PROGRAM\\tillbase\" dbUpd=\"true\"/></icons>\n"
              "<bde AliasName=\"RIVOD\" dbVersion=\"" +
                  std::to_string(dbVersion) + "\" RESOURCE=\"0007\"/>\n" + extra + "</setup>\n");
        // Readable by everyone whatever the umask and the copied files' modes, as a
        // distribution is: a child without root's rights reads it too.
        for (const char* folder : {"dist", "dist/PROGRAM", "dist/BDE", "dist/BDE/registry", "dist/DATA"})
            chmod(path(folder).c_str(), 0755);
        for (const char* program : {"dist/PROGRAM/kasse", "dist/PROGRAM/tillbase"})
            chmod(path(program).c_str(), 0755);
        for (const char* file :
             {"dist/BDE/IDAPI32.CFG", "dist/BDE/registry/bde.reg", "dist/DATA/database.sqlite"})
            chmod(path(file).c_str(), 0644);
    }

    // An installation of dist/ with the proposed paths, its programs recorded instead of run.
    std::unique_ptr<Installation> prepared() {
        auto installation = std::make_unique<Installation>(vesk::fromSystemName(path("dist").c_str()));
        installation->readSetup();
        installation->paths = installation->propose();
        installation->runAndWait = [this](const std::vector<vesk::STRING>& words) {
            ran.push_back(words);
            return toolStatus;
        };
        installation->start = [this](const std::vector<vesk::STRING>& words) { started.push_back(words); };
        return installation;
    }

    std::string value(const char* key, const char* name) const {
        vesk::os::MachineKey k;
        return k.openKey(key, false) ? vesk::systemName(k.readString(name)).c_str() : "(no key)";
    }

    std::vector<std::string> opened;
    std::vector<std::vector<vesk::STRING>> ran;
    std::vector<std::vector<vesk::STRING>> started;
    int toolStatus = 0;
};
