#pragma once
// The catalog's descriptor records of one table: fields, indexes, required
// checks and references. Names are NUL-terminated within fixed members.

#include <cstdint>

namespace vesk::vcl {

inline constexpr unsigned maxFieldNameLength = 31;
inline constexpr unsigned maxTableNameLength = 260;
inline constexpr unsigned maxKeyFields = 16;

// Logical field types.
enum FieldType : uint16_t {
    fldZSTRING = 1,
    fldBLOB = 3,
    fldINT16 = 5,
    fldINT32 = 6,
    fldFLOAT = 7,
    fldTIMESTAMP = 11,
};

// Reference kinds: this table is the master of szTblName, or depends on it.
enum RefType : int32_t {
    rintMASTER = 0,
    rintDEPENDENT = 1,
};

struct FLDDesc {
    uint16_t iFldNum;
    char szName[maxFieldNameLength + 1];
    uint16_t iFldType;
    uint16_t iSubType;
    int16_t iUnits1;
    int16_t iUnits2;
};

struct IDXDesc {
    char szName[maxTableNameLength + 1];
    uint16_t bPrimary;
    uint16_t bUnique;
    uint16_t bDescending;
    uint16_t bMaintained;
    uint16_t iFldsInKey;
    uint16_t aiKeyFld[maxKeyFields];
};

struct VCHKDesc {
    uint16_t iFldNum;
    uint16_t bRequired;
};

struct RINTDesc {
    char szRintName[maxFieldNameLength + 1];
    int32_t eType;
    char szTblName[maxTableNameLength + 1];
    uint16_t iFldCount;
    uint16_t aiThisTabFld[maxKeyFields];
    uint16_t aiOthTabFld[maxKeyFields];
};

} // namespace vesk::vcl
