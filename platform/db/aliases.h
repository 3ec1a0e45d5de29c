#pragma once
// The aliases of the database engine: one configuration file lists each
// alias with its driver ("STANDARD" or "POSTGRESQL") and its parameters (PATH
// for the standard driver; HOST, PORT, DATABASE NAME, USER NAME for
// PostgreSQL). Passwords are never written there.
//
// The file's path is the environment variable VESK_DB_CONFIG, else the value
// "CONFIGFILE01" of the engine's key in the machine store (written by the
// installer); without either, or when the file does not exist, there are no
// aliases. Its format:
//
//   [RIVOD]
//   TYPE=STANDARD
//   PATH=/var/lib/clubtill/data

#include "platform/db/params.h"

#include "core/stringarrays.h"
#include "core/strings.h"

namespace vesk::db {

// What the engine tells of an alias's database.
struct DatabaseDesc {
    STRING name;
    STRING description;
    // The folder (standard driver) or "host:port/database" (PostgreSQL).
    STRING physicalPath;
    // The driver name.
    STRING databaseType;
};

// The alias configuration of the process, read from the file on first use and
// again whenever its location names another file or the file has changed.
namespace aliases {

// The engine's key in the machine store.
inline constexpr const char* engineKey = "SOFTWARE\\BORLAND\\Database Engine";

STRING configFile();
ArrayOfStrings names();
bool exists(const STRING& alias);
// Raises DatabaseError "Unknown database: " + alias for an alias that does not exist.
STRING driverName(const STRING& alias);
ParamList params(const STRING& alias);
// Adds the alias and, when persistent, writes the file at once. Raises
// DatabaseError when it exists already, or when the driver is not known.
void add(const STRING& alias, const STRING& driver, const ParamList& params, bool persistent = true);
// Sets the parameters of the lines "NAME=VALUE" ("NAME:VALUE"); an empty value removes one.
void modify(const STRING& alias, const ArrayOfStrings& lines);
void remove(const STRING& alias);
// Writes the configuration file (replacing it atomically).
void save();
DatabaseDesc describe(const STRING& alias);
// "ALIAS (where its database is)": how messages name an alias's database.
STRING title(const STRING& alias);

} // namespace aliases

} // namespace vesk::db
