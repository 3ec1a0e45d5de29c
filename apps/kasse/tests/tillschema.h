#pragma once
// Test support: the till's tables made from the shipped schema file.

#include "apps/kasse/Tilldb.h"
#include "platform/db/aliases.h"
#include "platform/db/session.h"
#include "vcl/schema.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

// Creates the tables and the version row on the alias; the creation script
// goes to scriptFolder, which becomes $TEMP.
inline void createTillTables(const char* alias, const std::string& scriptFolder) {
    mkdir(scriptFolder.c_str(), 0700);
    setenv("TEMP", scriptFolder.c_str(), 1);
    vesk::vcl::DatabaseSchema schema;
    schema.readSchemaFile(VESK_SHIPPED_SCHEMA);
    schema.createDatabase(vesk::vcl::DBconnector{alias, "", ""},
                          vesk::vcl::getDriverKind(vesk::db::aliases::driverName(alias)));
}

// The till's tables on the alias TESTDB, and till opened on them as the
// till's database.
inline void openTillTables(vesk::db::Database& till, const std::string& scriptFolder) {
    createTillTables("TESTDB", scriptFolder);
    till.setDatabaseName(tillDatabaseName);
    till.setAliasName("TESTDB");
    till.open();
}
