/*
 * Runs SQL through a fresh Query on a named database, and sets up a fixture folder whose alias
 * file maps TESTDB to it before creating testdb there.
 */
#include "testsupport/db/backend.h"

int exec(const char* databaseName, const vesk::STRING& sql) {
    vesk::db::Query q;
    q.setDatabaseName(databaseName);
    q.setSQL(sql);
    return q.execSQL();
}

std::string scalar(const char* databaseName, const vesk::STRING& sql) {
    vesk::db::Query q;
    q.setDatabaseName(databaseName);
    q.setSQL(sql);
    q.open();
    // An empty result gives the empty string.
    return q.eof() ? std::string() : std::string(q.field(0).asString().c_str());
}

void DbFolder::SetUp() {
    aliases.emplace("vesk-dataset");
    folder = aliases->folder;
    aliases->writeConfig("[TESTDB]\nTYPE=STANDARD\nPATH=" + folder + "\n");
    database = std::make_unique<vesk::db::Database>();
    database->setDatabaseName("testdb");
    database->setAliasName("TESTDB");
    database->create();
}

void DbFolder::TearDown() {
    // The database goes first, then the aliases, which take the folder and the environment
    // variable with them.
    database.reset();
    aliases.reset();
}
