#pragma once
// Test support on the database layer: a temporary folder with an alias
// configuration that VESK_DB_CONFIG names, and SQL run straight on a database.

#include "platform/db/query.h"
#include "platform/db/session.h"
#include "testsupport/tempfolder.h"

#include <memory>
#include <string>

class AliasFolder : public vesk::test::TemporaryFolder {
public:
    explicit AliasFolder(const std::string& prefix = "vesk-db")
        : TemporaryFolder(prefix), config("VESK_DB_CONFIG", path("aliases.cfg")) {}

    void writeConfig(const std::string& text) const { vesk::test::writeFile(path("aliases.cfg"), text); }

private:
    vesk::test::EnvironmentSetting config;
};

// Runs one statement on the database and returns the rows it changed.
int exec(const char* databaseName, const vesk::STRING& sql);

// The first column of the first row as text ("" when there is none or NULL).
std::string scalar(const char* databaseName, const vesk::STRING& sql);

// The fixture of a database "testdb" on the standard driver, on the alias
// TESTDB of a temporary folder.
class DbFolder : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void exec(const vesk::STRING& sql) const { ::exec("testdb", sql); }
    std::string path(const std::string& name) const { return folder + "/" + name; }
    std::optional<std::string> read(const std::string& name) const {
        return vesk::test::readFile(path(name));
    }

    std::string folder;
    std::unique_ptr<vesk::db::Database> database;

private:
    std::optional<AliasFolder> aliases;
};
