#pragma once
// The catalog of an open database in the descriptor records of the schema
// library: its tables (no engine-internal ones) and per table the fields,
// indexes, required checks and references in both directions.
//
// Index names follow the schema's rule: an index named like a field F of table T
// is stored as T_F_IDX; reading the catalog reports T_F_IDX as F when F is also
// a table's name (the names that would clash: ARTIKEL, VERKAUF, LIEFERUNG).

#include "platform/db/driver.h"

#include "platform/db/descriptors.h"

#include "core/strings.h"

#include <vector>

namespace vesk::db {

class Database;

class Catalog {
public:
    // The database must be open while the catalog is used.
    explicit Catalog(Database& database);

    std::vector<STRING> tableNames();
    // The driver type of the tables of this database: the alias's driver name.
    STRING driverType() const;

    std::vector<vcl::FLDDesc> fields(const STRING& table);
    // The primary index first, then the others by name.
    std::vector<vcl::IDXDesc> indexes(const STRING& table);
    // One check per NOT NULL field, in field order.
    std::vector<vcl::VCHKDesc> validityChecks(const STRING& table);
    // The table's own references (dependent) and those of other tables to it (master).
    std::vector<vcl::RINTDesc> references(const STRING& table);

private:
    Database& db;
};

// The name an index has in the engine for the logical name the programs use, and back.
STRING physicalIndexName(const STRING& table, const STRING& logical, const std::vector<ColumnDef>& columns);
STRING logicalIndexName(const STRING& table, const STRING& physical, const std::vector<ColumnDef>& columns,
                        const std::vector<STRING>& tables);

// A name that may go into SQL text: a letter or "_", then letters, digits and "_".
bool isPlainIdentifier(const STRING& name);
// Raises DatabaseError "Invalid name: " + name unless isPlainIdentifier.
const STRING& checkIdentifier(const STRING& name);
// The table a name means: "X.DB" (any case) is X.
STRING tableNameOf(const STRING& name);

} // namespace vesk::db
