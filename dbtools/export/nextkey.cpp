/*
 * Asks a one-way query for the largest value of one field, filtered by the condition when given,
 * and returns it plus one, or 1 when the query yields no row.
 */
#include "dbtools/export/nextkey.h"

#include "platform/db/catalog.h"
#include "platform/db/query.h"

namespace vesk {

int nextKey(const STRING& databaseName, const STRING& tableName, const STRING& fieldName,
            const STRING& condition) {
    db::Query query;
    query.setDatabaseName(databaseName);
    query.setUniDirectional(true);
    STRING sql = "select max(" + db::checkIdentifier(fieldName) + ") from " +
                 db::checkIdentifier(db::tableNameOf(tableName));
    if (!condition.isEmpty()) sql += " where " + condition;
    query.setSQL(sql);
    query.open();
    int key = query.eof() ? 1 : query.field(0).asInteger() + 1;
    query.close();
    return key;
}

} // namespace vesk
