#pragma once
// Test support: the club database's tables made from the shipped schema file.

#include "core/files.h"
#include "dbtools/schema/schema.h"
#include "platform/db/aliases.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

// Creates the tables and the version row on the alias; the creation script
// goes to scriptFolder, which becomes $TEMP.
inline void createTillTables(const char* alias, const std::string& scriptFolder) {
    mkdir(scriptFolder.c_str(), 0700);
    setenv("TEMP", scriptFolder.c_str(), 1);
    vesk::vcl::DatabaseSchema schema;
    schema.readSchemaFile(vesk::fromSystemName(VESK_SHIPPED_SCHEMA));
    schema.createDatabase(vesk::vcl::DBconnector{alias, "", ""},
                          vesk::vcl::getDriverKind(vesk::db::aliases::driverName(alias)));
}
