/*
 * Gives each test a new temporary folder with an alias file that maps TESTDB to that folder,
 * points VESK_DB_CONFIG at the file and creates the database testdb there. TearDown undoes these
 * steps in reverse order. exec runs SQL on testdb, and path and read reach files in the folder.
 */
#pragma once
// Test helpers: a SQLite database "testdb" on an alias in a temporary folder.

#include "platform/db/query.h"
#include "platform/db/session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

class DbFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "vesk-dataset-XXXXXX").string();
        // mkdtemp fills in the trailing XXXXXX in place, so pattern then names the folder it made;
        // if it fails, ASSERT leaves SetUp before anything else is set up.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        setenv("VESK_DB_CONFIG", (folder + "/aliases.cfg").c_str(), 1);
        std::ofstream(folder + "/aliases.cfg") << "[TESTDB]\nTYPE=STANDARD\nPATH=" << folder << "\n";
        database = std::make_unique<vesk::db::Database>();
        database->setDatabaseName("testdb");
        database->setAliasName("TESTDB");
        database->create();
    }
    void TearDown() override {
        database.reset();
        unsetenv("VESK_DB_CONFIG");
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void exec(const vesk::STRING& sql) {
        vesk::db::Query q;
        q.setDatabaseName("testdb");
        q.setSQL(sql);
        q.execSQL();
    }

    std::string path(const std::string& name) const { return folder + "/" + name; }

    std::optional<std::string> read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        if (!in) return std::nullopt;
        // Reads the whole file as bytes; nullopt only when it cannot be opened.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string folder;
    std::unique_ptr<vesk::db::Database> database;
};
