// Emptying every table of a database, dependents before their masters.

#include "dbtools/schema/schema.h"
#include "dbtools/schema/transaction.h"
#include "platform/db/driver.h"
#include "platform/db/table.h"

namespace vesk::vcl {

// The table is opened under its physical name, with ".DBF" for a dBASE table, on the current
// connection, which must be set.
void DatabaseSchema::emptyTable(const TableSchema& table) {
    db::Table set(current->session());
    set.setDatabaseName(current->databaseName());
    set.setTableName(table.getPhysicalName());
    set.emptyTable();
}

void DatabaseSchema::emptyTables() {
    if (!current) throw LibraryException("The schema has no database");
    TransactionScope transaction(*current);
    std::vector<STRING> names;
    // Master links list dependents before their masters, so emptying in that order leaves no row
    // pointing at a deleted master.
    walkTables(rintMASTER, [&names](TableSchema& table) { names.push_back(table.getPhysicalName()); });
    current->connection().emptyTables(names);
    transaction.commit();
}

} // namespace vesk::vcl
