/*
 * Turns the connection's column, index and foreign-key definitions into the schema library's
 * fixed-size descriptor records. Names are copied into char arrays, and fields are referred to by
 * 1-based column position, with 0 for a name that is not a column. Index names also pass through
 * the physical/logical mapping that physicalIndexName and logicalIndexName implement as a pair.
 */
#include "platform/db/catalog.h"

#include "platform/db/errors.h"
#include "platform/db/session.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vesk::db {

namespace {

template <size_t N> void copyName(char (&to)[N], const STRING& name) {
    // The array also needs room for the terminating zero, so a name can be at most N-1 characters
    // long.
    if (name.strlen() >= N) throw DatabaseError("Name too long for the catalog: " + name);
    // Zeroes the whole array so the bytes after the name are defined.
    std::memset(to, 0, N);
    std::memcpy(to, name.c_str(), name.strlen());
}

uint16_t fieldNumber(const std::vector<ColumnDef>& columns, const STRING& name) {
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].name.compareCI(name) == 0) return static_cast<uint16_t>(i + 1);
    return 0;
}

template <size_t N>
uint16_t fillNumbers(uint16_t (&to)[N], const std::vector<ColumnDef>& columns,
                     const std::vector<STRING>& names) {
    if (names.size() > N) throw DatabaseError("More key fields than the catalog holds");
    // Unused slots stay 0, and a key name that is not a column also gives 0; the count returned
    // still includes it.
    std::fill(std::begin(to), std::end(to), uint16_t(0));
    for (size_t i = 0; i < names.size(); ++i)
        to[i] = fieldNumber(columns, names[i]);
    return static_cast<uint16_t>(names.size());
}

} // namespace

bool isPlainIdentifier(const STRING& name) {
    if (name.isEmpty()) return false;
    const char* p = name.c_str();
    // The first character is checked here and again in the loop below; only this check excludes a
    // leading digit.
    if (!std::isalpha(static_cast<unsigned char>(*p)) && *p != '_') return false;
    for (; *p; ++p)
        if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_') return false;
    return true;
}

const STRING& checkIdentifier(const STRING& name) {
    if (!isPlainIdentifier(name)) throw DatabaseError("Invalid name: " + name);
    return name;
}

STRING tableNameOf(const STRING& name) {
    STRING t = name;
    t.stripBlanks();
    // " Artikel.db" becomes "Artikel": blanks are stripped before the suffix test.
    if (t.endsWithCI(".DB")) t = t.leftString(static_cast<int>(t.strlen()) - 3);
    return t;
}

STRING physicalIndexName(const STRING& table, const STRING& logical, const std::vector<ColumnDef>& columns) {
    // Only an index named like one of the table's columns is renamed; for example, ARTIKEL on
    // VERKAUF becomes VERKAUF_ARTIKEL_IDX.
    if (fieldNumber(columns, logical) == 0) return logical;
    return table + "_" + logical + "_IDX";
}

STRING logicalIndexName(const STRING& table, const STRING& physical, const std::vector<ColumnDef>& columns,
                        const std::vector<STRING>& tables) {
    STRING prefix = table + "_";
    if (!physical.beginsWithCI(prefix.c_str()) || !physical.endsWithCI("_IDX")) return physical;
    // For "VERKAUF_ARTIKEL_IDX" the prefix "VERKAUF_" leaves 11 characters; minus the 4 of "_IDX",
    // that gives 7, which yields "ARTIKEL".
    int middle = static_cast<int>(physical.strlen() - prefix.strlen()) - 4;
    if (middle <= 0) return physical;
    STRING field =
        physical.rightString(static_cast<int>(physical.strlen() - prefix.strlen())).leftString(middle);
    bool isTable =
        std::any_of(tables.begin(), tables.end(), [&](const STRING& t) { return t.compareCI(field) == 0; });
    // The name is mapped back only when the middle part is both a table name and a column of this
    // table; otherwise the physical name is reported unchanged.
    return isTable && fieldNumber(columns, field) != 0 ? field : physical;
}

Catalog::Catalog(Database& database) : db(database) {}

std::vector<STRING> Catalog::tableNames() {
    return db.connection().tables();
}

STRING Catalog::driverType() const {
    return db.driverName();
}

std::vector<vcl::FLDDesc> Catalog::fields(const STRING& table) {
    std::vector<vcl::FLDDesc> result;
    std::vector<ColumnDef> columns = db.connection().columns(tableNameOf(table));
    for (size_t i = 0; i < columns.size(); ++i) {
        vcl::FLDDesc d{};
        d.iFldNum = static_cast<uint16_t>(i + 1);
        copyName(d.szName, columns[i].name);
        d.iFldType = static_cast<uint16_t>(columns[i].engineType);
        d.iSubType = static_cast<uint16_t>(columns[i].engineSubType);
        d.iUnits1 = static_cast<int16_t>(columns[i].units1);
        d.iUnits2 = static_cast<int16_t>(columns[i].units2);
        result.push_back(d);
    }
    return result;
}

std::vector<vcl::IDXDesc> Catalog::indexes(const STRING& table) {
    STRING name = tableNameOf(table);
    std::vector<ColumnDef> columns = db.connection().columns(name);
    std::vector<IndexDef> defs = db.connection().indexes(name);
    std::vector<STRING> tables = db.connection().tables();
    // Sorted by physical name before the logical names are derived, so the order among non-primary
    // indexes follows the engine's names.
    std::stable_sort(defs.begin(), defs.end(), [](const IndexDef& a, const IndexDef& b) {
        if (a.primary != b.primary) return a.primary;
        return a.name.compareCI(b.name) < 0;
    });
    std::vector<vcl::IDXDesc> result;
    for (const IndexDef& ix : defs) {
        vcl::IDXDesc d{};
        copyName(d.szName, ix.primary ? ix.name : logicalIndexName(name, ix.name, columns, tables));
        d.bPrimary = ix.primary;
        // A primary index is always reported as unique, and every index as maintained.
        d.bUnique = ix.unique || ix.primary;
        d.bDescending = ix.descending;
        d.bMaintained = 1;
        d.iFldsInKey = fillNumbers(d.aiKeyFld, columns, ix.columns);
        result.push_back(d);
    }
    return result;
}

std::vector<vcl::VCHKDesc> Catalog::validityChecks(const STRING& table) {
    std::vector<vcl::VCHKDesc> result;
    std::vector<ColumnDef> columns = db.connection().columns(tableNameOf(table));
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].notNull) result.push_back({static_cast<uint16_t>(i + 1), 1});
    return result;
}

std::vector<vcl::RINTDesc> Catalog::references(const STRING& table) {
    STRING name = tableNameOf(table);
    Connection& c = db.connection();
    std::vector<ColumnDef> own = c.columns(name);
    std::vector<vcl::RINTDesc> result;
    for (const ForeignKeyDef& fk : c.foreignKeys()) {
        // ownColumns number against this table and otherColumns against the other table's columns,
        // fetched again for each record.
        auto add = [&](auto type, const auto& otherTable, const auto& ownColumns, const auto& otherColumns) {
            vcl::RINTDesc d{};
            copyName(d.szRintName, fk.name);
            d.eType = type;
            copyName(d.szTblName, otherTable);
            d.iFldCount = fillNumbers(d.aiThisTabFld, own, ownColumns);
            fillNumbers(d.aiOthTabFld, c.columns(otherTable), otherColumns);
            result.push_back(d);
        };
        // A key whose table references itself matches both tests and yields a dependent and a
        // master record.
        if (fk.table.compareCI(name) == 0)
            add(vcl::rintDEPENDENT, fk.referencedTable, fk.columns, fk.referencedColumns);
        if (fk.referencedTable.compareCI(name) == 0)
            add(vcl::rintMASTER, fk.table, fk.referencedColumns, fk.columns);
    }
    return result;
}

} // namespace vesk::db
