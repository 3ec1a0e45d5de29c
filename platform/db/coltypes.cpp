/*
 * Classifies a column's declared SQL type text by case-insensitive substring tests and fills the
 * ColumnDef with its field type, engine type and size units. The order of the tests decides
 * between overlapping names.
 */
#include "platform/db/coltypes.h"

#include "core/charset.h"

#include <cstdlib>
#include <string>

namespace vesk::db {

namespace {

// The numbers in the first parentheses: "(64)", "(10,2)".
void readUnits(const std::string& t, int& first, int& second) {
    // "(10,2)" gives 10 and 2, "(64)" gives 64 and 0; without '(' both stay 0.
    first = second = 0;
    size_t open = t.find('(');
    if (open == std::string::npos) return;
    const char* p = t.c_str() + open + 1;
    char* end = nullptr;
    first = static_cast<int>(std::strtol(p, &end, 10));
    while (*end == ' ')
        ++end;
    if (*end == ',') second = static_cast<int>(std::strtol(end + 1, nullptr, 10));
}

void set(ColumnDef& c, FieldType type, int engine, int size = 0) {
    c.type = type;
    c.engineType = engine;
    c.size = size;
}

} // namespace

void describeDeclaredType(const char* declared, ColumnDef& c) {
    std::string t = declared ? declared : "";
    for (char& ch : t)
        ch = asciiUpper(ch);
    int units1 = 0, units2 = 0;
    readUnits(t, units1, units2);
    c.units1 = c.units2 = 0;
    c.engineSubType = 0;
    auto has = [&](const char* part) { return t.find(part) != std::string::npos; };
    // BIGINT and SMALLINT are tested before the bare "INT" they contain.
    if (has("BIGINT") || has("INT8")) {
        set(c, ftLargeint, fldINT64);
    } else if (has("SMALLINT") || has("INT2") || has("TINYINT")) {
        set(c, ftSmallint, fldINT16);
    } else if (has("INT")) {
        set(c, ftInteger, fldINT32);
    } else if (has("CHAR")) {
        set(c, ftString, fldZSTRING, units1);
        c.units1 = units1;
    } else if (has("TEXT") || has("CLOB")) {
        set(c, ftMemo, fldBLOB);
        c.engineSubType = blobTextSubType;
    } else if (has("BLOB") || has("BYTEA")) {
        // A BLOB whose second unit equals blobTextSubType, as in "BLOB(0,1)", is treated as text.
        bool text = units2 == blobTextSubType;
        set(c, text ? ftMemo : ftBlob, fldBLOB);
        c.units1 = units1;
        c.engineSubType = units2;
    } else if (has("BOOL")) {
        set(c, ftBoolean, fldBOOL);
    } else if (has("NUMERIC") || has("DECIMAL")) {
        set(c, ftFloat, fldBCD);
        c.units1 = units1;
        c.units2 = units2;
    } else if (has("MONEY") || has("CURRENCY")) {
        set(c, ftCurrency, fldFLOAT);
    } else if (has("REAL") || has("FLOA") || has("DOUB")) {
        set(c, ftFloat, fldFLOAT);
    } else if (has("TIMESTAMP") || has("DATETIME")) {
        set(c, ftDateTime, fldTIMESTAMP);
    } else if (has("DATE")) {
        set(c, ftDate, fldDATE);
    } else if (has("TIME")) {
        set(c, ftTime, fldTIME);
    } else {
        set(c, ftString, fldZSTRING);
    }
}

} // namespace vesk::db
