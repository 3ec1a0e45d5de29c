#pragma once
// Test support for the till's windows on each engine (a typed suite): the
// alias RIVOD with the shipped schema's tables, a program folder and $TEMP of
// the test's own, and every message box recorded.

#include "apps/kasse/till/tests/engines.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/tests/guitest.h"

#include <filesystem>
#include <string>

template <typename Engine> class TillOnEngine : public ::testing::Test {
protected:
    void SetUp() override {
        testApplication();
        engine.create(aliases);
        if (this->HasFatalFailure()) return;
        aliases.writeConfig(engine.aliasSection("RIVOD", aliases));
        createTillTables("RIVOD", aliases.path("setup"));
        std::filesystem::create_directory(aliases.path("program"));
        std::filesystem::create_directory(temp());
        setenv("TEMP", temp().c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TEMP");
        engine.drop();
    }

    std::string temp() const { return aliases.path("temp"); }
    std::string programPath() const { return aliases.path("program/kasse"); }
    // Runs SQL on the database through a connection of its own.
    void run(const char* statement) {
        vesk::db::Database database;
        database.setDatabaseName("setupdb");
        database.setAliasName("RIVOD");
        database.open();
        exec("setupdb", statement);
    }

    Engine engine;
    AliasFolder aliases;
    vesk::ui::MessageRecorder messages;
};
