// Comparison of the schema read from a database (actual) with the schema file (expected).

#include "core/numbers.h"
#include "dbtools/schema/schema.h"

namespace vesk::vcl {
namespace {

// Sizes of floating-point and BLOB columns are the engine's business, and an
// SQL server reports every integer column as 32 bits.
FLDDesc adjusted(FLDDesc actual, const FLDDesc& expected) {
    // Only an expected INT16 found as INT32 is taken as a match; the opposite case still counts as
    // a difference.
    if (expected.iFldType == fldINT16 && actual.iFldType == fldINT32) actual.iFldType = fldINT16;
    bool bothFloat = expected.iFldType == fldFLOAT && actual.iFldType == fldFLOAT;
    bool bothBlob = expected.iFldType == fldBLOB && actual.iFldType == fldBLOB;
    // Size and scale are taken from the expected field, so two float fields or two BLOB fields
    // never differ in size or scale.
    if (bothFloat || bothBlob) {
        actual.iUnits1 = expected.iUnits1;
        actual.iUnits2 = expected.iUnits2;
    }
    return actual;
}

// Collects one line per difference, each naming the physical table t. The order of the checks in
// run fixes the order of the lines.
class TableComparison {
public:
    TableComparison(const TableSchema& actual, const TableSchema& expected)
        : actual(actual), expected(expected), t(actual.getPhysicalName()) {}

    STRING run() {
        compareFields();
        compareIndexes();
        compareValidityChecks();
        compareReferences();
        return lines;
    }

private:
    void line(const STRING& text) { lines += text + "\n"; }
    STRING at(const STRING& name) const { return t + "." + name; }

    void compareFields() {
        // Fields are matched by name. Extra fields in the actual table show up only in this count
        // line.
        if (actual.fields.size() != expected.fields.size()) line("Field count differ: " + t);
        for (const FLDDesc& f : expected.fields) {
            const FLDDesc* found = actual.findField(f.szName);
            if (!found) {
                line("Field missing: " + at(f.szName));
                continue;
            }
            // The type, size and scale are compared after the adjustment, so the accepted type and
            // size differences give no lines.
            FLDDesc a = adjusted(*found, f);
            if (a.iFldType != f.iFldType) mismatch("Bad field type: ", f, f.iFldType, a.iFldType);
            if (a.iUnits1 != f.iUnits1) mismatch("Bad field size: ", f, f.iUnits1, a.iUnits1);
            if (a.iUnits2 != f.iUnits2) mismatch("Bad field scale: ", f, f.iUnits2, a.iUnits2);
        }
    }

    void mismatch(const char* what, const FLDDesc& f, int expectedValue, int actualValue) {
        line(what + at(f.szName) + " expected " + decimal(expectedValue) + " found " + decimal(actualValue));
    }

    // Whether y has x's unique flag and the same key fields by name, in order.
    bool sameDefinition(const IDXDesc& y, const IDXDesc& x) const {
        // A key field count above maxKeyFields is rejected before aiKeyFld is read, which keeps
        // the loop within the array.
        if ((y.bUnique != 0) != (x.bUnique != 0) || y.iFldsInKey != x.iFldsInKey ||
            x.iFldsInKey > maxKeyFields)
            return false;
        for (unsigned i = 0; i < x.iFldsInKey; ++i) {
            // Key field numbers are turned into names, each through its own schema, so that
            // indexes are compared by field names regardless of the numbers. The names are
            // compared without regard to case, and an expected number with no name never matches.
            STRING name = expected.fieldName(x.aiKeyFld[i]);
            if (name.isEmpty() || name.compareCI(actual.fieldName(y.aiKeyFld[i])) != 0) return false;
        }
        return true;
    }

    const IDXDesc* firstWithDefinition(const IDXDesc& x) const {
        for (const IDXDesc& y : actual.indexes)
            if (sameDefinition(y, x)) return &y;
        return nullptr;
    }

    void compareIndexes() {
        if (actual.indexes.size() != expected.indexes.size()) line("Index count differ: " + t);
        for (const IDXDesc& x : expected.indexes) {
            // Looks for the primary index by its flag and any other index by name. If the expected
            // name is also a field name, the next line also tries t_NAME_IDX; for example,
            // ARTIKEL_NAME_IDX for an index NAME on table ARTIKEL.
            const IDXDesc* s = x.bPrimary ? actual.findPrimaryIndex() : actual.findIndex(x.szName);
            if (!s && actual.findField(x.szName)) s = actual.findIndex(t + "_" + x.szName + "_IDX");
            const IDXDesc* m = firstWithDefinition(x);
            // An expected index without a name is matched by its definition alone.
            if (!x.szName[0] && !s) s = m;
            if (!s)
                line("Index missing: " + at(x.szName));
            else if (s != m)
                line("Index definition is wrong: " + at(x.szName));
        }
    }

    void compareValidityChecks() {
        for (const VCHKDesc& v : expected.validityChecks) {
            // Checks are matched by the name of their field, and only the required flag is
            // compared.
            STRING name = expected.fieldName(v.iFldNum);
            const VCHKDesc* a = actual.findValidity(name);
            if (!a)
                line("Validation missing: " + at(name));
            else if ((a->bRequired != 0) != (v.bRequired != 0))
                line("Validation wrong: " + at(name));
        }
    }

    void compareReferences() {
        if (actual.references.size() != expected.references.size())
            line("Reference count differ: " + t + " expected " + decimal(expected.references.size()) +
                 " found " + decimal(actual.references.size()));
        for (const RINTDesc& r : expected.references) {
            const RINTDesc* a = actual.findReference(r.szRintName);
            // Only the first difference found for each reference is reported, in the order type,
            // field count, then referenced table.
            if (!a)
                line("Reference missing: " + at(r.szRintName));
            else if (a->eType != r.eType)
                line("Reference has wrong type: " + at(r.szRintName));
            else if (a->iFldCount != r.iFldCount)
                line("Reference has wrong field count: " + at(r.szRintName));
            else if (tableBaseName(a->szTblName).compareCI(r.szTblName) != 0)
                line("Reference has wrong reference table: " + at(r.szRintName) + " expected " + r.szTblName +
                     " found " + a->szTblName);
        }
    }

    const TableSchema& actual;
    const TableSchema& expected;
    STRING t;
    STRING lines;
};

} // namespace

STRING TableSchema::compareTable(const TableSchema& expected) const {
    return TableComparison(*this, expected).run();
}

STRING DatabaseSchema::compareSchema(const DatabaseSchema& expected) const {
    STRING lines;
    // Tables are matched by name. Tables present only in the actual schema are not reported.
    for (const TableSchema& table : expected.tables) {
        const TableSchema* found = tables.find(table.name);
        if (found)
            lines += found->compareTable(table);
        else
            lines += "Missing table " + table.name + "\n";
    }
    return lines;
}

} // namespace vesk::vcl
