/*
 * Builds a TableSchema in code through chained calls. Each call appends one field, index, validity
 * check or reference to the held table and returns the builder. The result is then read from the
 * table member, or stored into a DatabaseSchema by into.
 */
#pragma once
// Table descriptions built in code for the tests.

#include "dbtools/schema/schema.h"

#include <initializer_list>
#include <utility>

namespace test {

using namespace vesk;
using namespace vesk::vcl;

struct TableBuilder {
    TableSchema table;

    explicit TableBuilder(const char* name) { table.name = name; }

    TableBuilder& field(const char* name, uint16_t type, int16_t units1 = 0, int16_t units2 = 0) {
        FLDDesc f{};
        // Field numbers are assigned 1, 2, 3 in call order, which are the numbers that key lists
        // and checks use.
        f.iFldNum = static_cast<uint16_t>(table.fields.size() + 1);
        setName(f.szName, name);
        f.iFldType = type;
        f.iUnits1 = units1;
        f.iUnits2 = units2;
        table.fields.append(f);
        return *this;
    }
    TableBuilder& index(const char* name, bool primary, bool unique, std::initializer_list<uint16_t> keys) {
        IDXDesc x{};
        setName(x.szName, name);
        x.bPrimary = primary;
        x.bUnique = unique;
        x.bMaintained = true;
        // Key field numbers keep their given order, and iFldsInKey counts them. Every built index
        // is marked as maintained.
        for (uint16_t key : keys)
            x.aiKeyFld[x.iFldsInKey++] = key;
        table.indexes.append(x);
        return *this;
    }
    // An empty name leaves the primary index unnamed, so the generated SQL names its constraint
    // from the physical table name.
    TableBuilder& primary(std::initializer_list<uint16_t> keys, const char* name = "") {
        return index(name, true, true, keys);
    }
    TableBuilder& check(uint16_t fieldNumber, bool required = true) {
        table.validityChecks.append(VCHKDesc{fieldNumber, required});
        return *this;
    }
    TableBuilder& reference(const char* name, int32_t type, const char* other,
                            std::initializer_list<std::pair<uint16_t, uint16_t>> pairs) {
        RINTDesc r{};
        setName(r.szRintName, name);
        r.eType = type;
        setName(r.szTblName, other);
        // Each pair links this table's field to the other table's field at the same slot, and
        // iFldCount counts the pairs.
        for (auto [mine, theirs] : pairs) {
            r.aiThisTabFld[r.iFldCount] = mine;
            r.aiOthTabFld[r.iFldCount++] = theirs;
        }
        table.references.append(r);
        return *this;
    }
    // Stores the table into the schema.
    void into(DatabaseSchema& schema) { schema.tables[table.name] = table; }
};

} // namespace test
