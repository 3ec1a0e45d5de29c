// Emptying every table of a database, dependents before their masters.

#include "platform/db/table.h"
#include "dbtools/schema/schema.h"
#include "dbtools/schema/transaction.h"

namespace vesk::vcl {

void DatabaseSchema::emptyTable(const TableSchema& table) {
    db::Table set(current->session());
    set.setDatabaseName(current->databaseName());
    set.setTableName(table.getPhysicalName());
    set.emptyTable();
}

void DatabaseSchema::emptyTables() {
    if (!current) throw LibraryException("The schema has no database");
    TransactionScope transaction(*current);
    walkTables(rintMASTER, [this](TableSchema& table) { emptyTable(table); });
    transaction.commit();
}

} // namespace vesk::vcl
