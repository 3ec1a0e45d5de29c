// The settings store's emptying, which only the administration tool has.

#include "apps/common/Config.h"
#include "dbtools/schema/schema.h"
#include "dbtools/schema/transaction.h"

void TConfigDataModule::emptyDatabase(vesk::db::Database& connection) {
    setDatabase(&connection);
    const int version = getInt("dbVersion", -1);
    vesk::vcl::DatabaseSchema schema;
    schema.readSchemaFromDatabase(connection);
    vesk::vcl::TransactionScope transaction(connection);
    schema.emptyTables();
    setInt("dbVersion", version);
    transaction.commit();
}
