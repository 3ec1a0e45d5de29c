#pragma once
// Test helpers: a temporary folder with an alias configuration naming the
// alias TESTDB, a database "testdb" on it, and SQL run straight on it.

#include "platform/db/query.h"
#include "platform/db/session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

class AliasFolder {
public:
    AliasFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vesk-db-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
        folder = pattern;
        setenv("VESK_DB_CONFIG", (folder + "/aliases.cfg").c_str(), 1);
    }
    ~AliasFolder() {
        unsetenv("VESK_DB_CONFIG");
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    AliasFolder(const AliasFolder&) = delete;
    AliasFolder& operator=(const AliasFolder&) = delete;

    void writeConfig(const std::string& text) const { std::ofstream(folder + "/aliases.cfg") << text; }
    std::string path(const std::string& name) const { return folder + "/" + name; }

    std::string folder;
};

// Runs one statement on the database and returns the rows it changed.
inline int exec(const char* databaseName, const vesk::STRING& sql) {
    vesk::db::Query q;
    q.setDatabaseName(databaseName);
    q.setSQL(sql);
    return q.execSQL();
}

// The first column of the first row as text ("" when there is none or NULL).
inline std::string scalar(const char* databaseName, const vesk::STRING& sql) {
    vesk::db::Query q;
    q.setDatabaseName(databaseName);
    q.setSQL(sql);
    q.open();
    return q.eof() ? std::string() : std::string(q.field(0).asString().c_str());
}
