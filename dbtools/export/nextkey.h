#pragma once
// The key for a new row: the largest key of the table plus one.

#include "core/strings.h"

namespace vesk {

// "select max(field) from table", with " where " and the condition when one is
// given, on the database of that name in the default session; 1 for an empty
// table. The table and field names must be plain names ("X.DB" means table X);
// the condition is SQL text written by the program.
int nextKey(const STRING& databaseName, const STRING& tableName, const STRING& fieldName,
            const STRING& condition = STRING());

} // namespace vesk
