/*
 * Checks the one-till-per-database rule on PostgreSQL. The backend fixture's server gets alias
 * RIVOD with the till's tables and a $TEMP folder of its own, and every message box is recorded.
 */
#include "platform/db/tests/pg_backend.h"

#include "apps/kasse/tests/onetill.h"
#include "apps/kasse/tests/tillschema.h"

class TillOnPostgres : public Backend {
protected:
    void SetUp() override {
        testApplication();
        Backend::SetUp();
        // If the backend fixture failed fatally, SetUp stops here, so no alias or tables are
        // written against a server that is not there.
        if (HasFatalFailure()) return;
        aliases.writeConfig(aliasSection("RIVOD"));
        createTillTables("RIVOD", aliases.path("setup"));
        std::filesystem::create_directory(aliases.path("temp"));
        setenv("TEMP", aliases.path("temp").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TEMP");
        Backend::TearDown();
    }

    vesk::ui::MessageRecorder messages;
};

TEST_F(TillOnPostgres, OneTillRunsOnADatabase) {
    expectOneTillPerDatabase(messages, aliases.path("program/kasse").c_str());
}
