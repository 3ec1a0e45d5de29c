#pragma once
// Test support for the till's windows: a program folder of its own, alias
// RIVOD on the standard driver with a database made from the shipped schema,
// $TEMP in a folder of its own, and every message box recorded.

#include "apps/kasse/Tillforms.h"
#include "apps/kasse/Verkauffrm.h"
#include "apps/kasse/tests/tillschema.h"
#include "platform/db/query.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/tests/guitest.h"
#include "testsupport/db/backend.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class TillWindowTest : public ::testing::Test {
public:
    void SetUp() override {
        testApplication();
        aliases.writeConfig("[RIVOD]\nTYPE=STANDARD\nPATH=" + aliases.path("db") + "\n");
        std::filesystem::create_directory(aliases.path("db"));
        std::filesystem::create_directory(aliases.path("program"));
        createTillTables("RIVOD", aliases.path("setup"));
        std::filesystem::create_directory(temp());
        setenv("TEMP", temp().c_str(), 1);
    }
    void TearDown() override { unsetenv("TEMP"); }

    std::string temp() const { return aliases.path("temp"); }
    vesk::STRING programFile() const { return aliases.path("program/kasse").c_str(); }
    std::string programPath(const std::string& name) const { return aliases.path("program/" + name); }

    // Runs SQL on the database through a connection of its own.
    int sql(const vesk::STRING& statement) {
        vesk::db::Database database;
        database.setDatabaseName("setupdb");
        database.setAliasName("RIVOD");
        database.open();
        return exec("setupdb", statement);
    }
    std::string value(const vesk::STRING& statement) {
        vesk::db::Database database;
        database.setDatabaseName("setupdb");
        database.setAliasName("RIVOD");
        database.open();
        return scalar("setupdb", statement);
    }

    // The texts of the recorded messages, "caption: text".
    std::vector<std::string> messageTexts() const {
        std::vector<std::string> texts;
        for (const auto& m : messages.messages())
            texts.push_back(std::string(m.caption.c_str()) + ": " + m.text.c_str());
        return texts;
    }

    AliasFolder aliases;
    vesk::ui::MessageRecorder messages;
    // For a main window on its own: it has no other window to open.
    const TillForms noWindows;
};

// Runs the event loop until the sales window has filled its product pad (and
// written the top-seller file), which follows the window's first paint.
inline bool waitForProductPad(const TVerkaufForm& form) {
    QElapsedTimer bound;
    bound.start();
    while (form.topSellerPath.isEmpty() && bound.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    return !form.topSellerPath.isEmpty();
}
