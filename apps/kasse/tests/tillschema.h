#pragma once
// Test support: the till's database opened on the shipped schema's tables.

#include "apps/common/tests/tillschema.h"
#include "apps/kasse/till/Tilldb.h"
#include "platform/db/session.h"

#include <string>

// The till's tables on the alias TESTDB, and till opened on them as the
// till's database.
inline void openTillTables(vesk::db::Database& till, const std::string& scriptFolder) {
    createTillTables("TESTDB", scriptFolder);
    till.setDatabaseName(tillDatabaseName);
    till.setAliasName("TESTDB");
    till.open();
}
