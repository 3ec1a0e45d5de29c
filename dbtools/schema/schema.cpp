/*
 * Holds the schema library's name helpers and the in-memory table model: per-table look-ups over
 * catalog records, a sorted map of tables by name without case, and a depth-first walk that orders
 * tables along their links. The look-ups share one linear first-match search. walkTables clears
 * the inProgress and done marks of every table, then visit recurses into the linked tables before
 * running the work on a table, so the work sees tables in link order.
 */
#include "dbtools/schema/schema.h"

#include <cctype>

namespace vesk::vcl {

int getDriverKind(const STRING& driverName) {
    if (driverName.compareCI("STANDARD") == 0) return STANDARD_DRIVER;
    if (driverName.compareCI("ORACLE") == 0) return ORACLE_DRIVER;
    if (driverName.compareCI("INTERBASE") == 0) return INTERBASE_DRIVER;
    return OTHER_SQL_DRIVER;
}

// Example: "C:\data\ORDERS.DB" has its last "\" at 7, keeps the 17 - 7 - 1 = 9 characters
// "ORDERS.DB", then cuts at the dot to "ORDERS".
STRING tableBaseName(const STRING& path) {
    int slash = path.searchCharBackward('\\');
    int otherSlash = path.searchCharBackward('/');
    if (otherSlash > slash) slash = otherSlash;
    // With neither separator slash stays -1 and the whole path is kept.
    STRING base = path.rightString(static_cast<int>(path.strlen()) - slash - 1);
    int dot = base.searchCharBackward('.');
    return dot < 0 ? base : base.leftString(dot);
}

STRING boolToString(bool flag) {
    return flag ? "true" : "false";
}

bool isPlainIdentifier(const STRING& name) {
    // Casting to unsigned char keeps bytes above 127 from reaching isalpha and isdigit as negative
    // values.
    auto isStart = [](unsigned char c) { return std::isalpha(c) || c == '_'; };
    if (name.isEmpty() || !isStart(name[0])) return false;
    for (unsigned i = 1; i < name.strlen(); ++i) {
        unsigned char c = name[i];
        if (!isStart(c) && !std::isdigit(c)) return false;
    }
    return true;
}

const STRING& checkedIdentifier(const STRING& name) {
    if (!isPlainIdentifier(name)) throw SchemaError("Invalid identifier", name);
    return name;
}

namespace {

// A linear search; the result points into the array itself, not at a copy.
template <typename T, typename Match> const T* findFirst(const PODarray<T>& items, Match match) {
    for (const T& item : items)
        if (match(item)) return &item;
    return nullptr;
}

} // namespace

const FLDDesc* TableSchema::findField(const STRING& fieldName) const {
    return findFirst(fields, [&](const FLDDesc& f) { return fieldName.compareCI(f.szName) == 0; });
}

const IDXDesc* TableSchema::findPrimaryIndex() const {
    return findFirst(indexes, [](const IDXDesc& x) { return x.bPrimary != 0; });
}

const IDXDesc* TableSchema::findIndex(const STRING& indexName) const {
    return findFirst(indexes, [&](const IDXDesc& x) { return indexName.compareCI(x.szName) == 0; });
}

const VCHKDesc* TableSchema::findValidity(const STRING& fieldName) const {
    return findFirst(validityChecks, [&](const VCHKDesc& v) {
        // iFldNum is a 1-based field number; a check whose number is outside the fields never
        // matches.
        return v.iFldNum >= 1 && v.iFldNum <= fields.size() &&
               fieldName.compareCI(fields[v.iFldNum - 1].szName) == 0;
    });
}

const RINTDesc* TableSchema::findReference(const STRING& referenceName) const {
    return findFirst(references,
                     [&](const RINTDesc& r) { return referenceName.compareCI(r.szRintName) == 0; });
}

void TableSchema::getReferencedTables(int linkType, ArrayOfStrings& list) const {
    list.clear();
    for (const RINTDesc& r : references)
        if (r.eType == linkType) list.append(tableBaseName(r.szTblName));
}

STRING TableSchema::getPhysicalName() const {
    return driverType.compareCI("DBASE") == 0 ? name + ".DBF" : name;
}

STRING TableSchema::fieldName(unsigned number) const {
    return number >= 1 && number <= fields.size() ? STRING(fields[number - 1].szName) : STRING();
}

TableSchema& TableMap::operator[](const STRING& tableName) {
    // Finds the sorted position once; a new empty table with the name is inserted only when that
    // slot holds another name.
    unsigned pos = findInsertPos(tableName);
    if (!holdsAt(pos, tableName)) {
        TableSchema fresh;
        fresh.name = tableName;
        insertElement(fresh, pos);
    }
    return elementAt(pos);
}

TableSchema* TableMap::find(const STRING& tableName) {
    int pos = findElement(tableName);
    return pos < 0 ? nullptr : &elementAt(pos);
}

const TableSchema* TableMap::find(const STRING& tableName) const {
    int pos = findElement(tableName);
    return pos < 0 ? nullptr : &elementAt(pos);
}

void DatabaseSchema::clearMarks() {
    for (TableSchema& table : tables) {
        table.inProgress = false;
        table.done = false;
    }
}

namespace {

void visit(TableMap& tables, TableSchema& table, int linkType,
           const std::function<void(TableSchema&)>& work) {
    // The table is marked in progress before its links are followed, so a cycle that leads back
    // here stops instead of recursing forever.
    table.inProgress = true;
    table.done = false;
    ArrayOfStrings linked;
    table.getReferencedTables(linkType, linked);
    for (const STRING& linkedName : linked) {
        TableSchema* next = tables.find(linkedName);
        // Tables the schema lacks, tables already done and tables on the current path are all
        // passed over.
        if (next && !next->inProgress && !next->done) visit(tables, *next, linkType, work);
    }
    // The work runs after every reachable linked table, so those come before this one.
    work(table);
    table.inProgress = false;
    table.done = true;
}

} // namespace

void DatabaseSchema::walkTables(int linkType, const std::function<void(TableSchema&)>& work) {
    // Clearing first keeps the done marks of an earlier walk from hiding tables from this one.
    clearMarks();
    for (TableSchema& table : tables)
        if (!table.inProgress && !table.done) visit(tables, table, linkType, work);
}

} // namespace vesk::vcl
