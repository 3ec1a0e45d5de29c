#pragma once
// A column's declared SQL type ("VARCHAR(64)", "INTEGER", "timestamp without
// time zone", ...) as a field type and as the catalog's logical engine type.

#include "platform/db/driver.h"

namespace vesk::db {

// Logical engine types of the catalog.
enum EngineType {
    fldUNKNOWN = 0,
    fldZSTRING = 1,
    fldDATE = 2,
    fldBLOB = 3,
    fldBOOL = 4,
    fldINT16 = 5,
    fldINT32 = 6,
    fldFLOAT = 7,
    fldBCD = 8,
    fldTIME = 10,
    fldTIMESTAMP = 11,
    fldINT64 = 18,
};

// Subtype of a BLOB that holds text.
inline constexpr int blobTextSubType = 1;

// Fills type, size, engineType, engineSubType, units1 and units2 from the declared type.
void describeDeclaredType(const char* declared, ColumnDef& column);

} // namespace vesk::db
