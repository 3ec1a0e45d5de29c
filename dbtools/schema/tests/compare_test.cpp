/*
 * Tests compareTable and compareSchema. Each table case starts from two fresh copies of one
 * ARTIKEL description, edits the expected or the actual copy, and checks the whole report. The
 * report has one line per difference, each ending in a newline, and is empty on a match. The cases
 * show what comparison tolerates, such as name case, engine sizes of floating-point and BLOB
 * columns, and extra checks, next to what it reports. Further tests show that comparing leaves the
 * actual table as read, and how missing tables are listed.
 */
#include "dbtools/schema/schema.h"

#include "builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace vesk;
using namespace vesk::vcl;
using test::TableBuilder;

namespace {

// The table as the schema file describes it.
TableSchema expectedArtikel() {
    // ID is 16-bit with the primary key on field 1. The index GRUPPE is named like field 3. Fields
    // 1 and 2 have required checks, and R1 is a dependent reference from field 3 to field 1 of
    // GRUPPE.
    return TableBuilder("ARTIKEL")
        .field("ID", fldINT16)
        .field("NAME", fldZSTRING, 40)
        .field("GRUPPE", fldINT32)
        .field("PREIS", fldFLOAT, 8, 2)
        .field("BILD", fldBLOB, 10, 1)
        .primary({1})
        .index("NAME_IDX", false, false, {2})
        .index("GRUPPE", false, false, {3})
        .check(1)
        .check(2)
        .reference("R1", rintDEPENDENT, "GRUPPE", {{3, 1}})
        .table;
}

// The name must exist in the table; the const_cast lets a case edit the field in place.
FLDDesc& fieldOf(TableSchema& t, const char* name) {
    return const_cast<FLDDesc&>(*t.findField(name));
}
IDXDesc& indexOf(TableSchema& t, const char* name) {
    return const_cast<IDXDesc&>(*t.findIndex(name));
}

// what names the case in failure traces. change edits the expected and actual copies. lines is the
// full expected report.
struct CompareCase {
    const char* what;
    std::function<void(TableSchema& expected, TableSchema& actual)> change;
    std::string lines;
};

// A renamed field gives three lines, because NAME_IDX and the required check both name the old
// field. An extra index gives only a count line, while a missing one also names the index.
const std::vector<CompareCase> compareCases = {
    {"equal", [](TableSchema&, TableSchema&) {}, ""},
    {"names in another case, engine's own sizes of floating point and BLOB columns",
     [](TableSchema&, TableSchema& a) {
         // Beyond the lower-case names, the actual table has a 32-bit ID, PREIS sizes of 0, and
         // BILD at 4000 and 0. It also has a named primary, the GRUPPE index under
         // artikel_gruppe_idx, an extra check, and a reference given as a path to field 2. None of
         // these is reported.
         TableSchema lower = TableBuilder("artikel")
                                 .field("id", fldINT32)
                                 .field("name", fldZSTRING, 40)
                                 .field("gruppe", fldINT32)
                                 .field("preis", fldFLOAT, 0, 0)
                                 .field("bild", fldBLOB, 4000, 0)
                                 .index("x_pk", true, true, {1})
                                 .index("name_idx", false, false, {2})
                                 .index("artikel_gruppe_idx", false, false, {3})
                                 .check(1)
                                 .check(2)
                                 .check(3)
                                 .reference("r1", rintDEPENDENT, "/srv/data/gruppe.db", {{3, 2}})
                                 .table;
         a = lower;
     },
     ""},
    {"16-bit column where the file expects 32 bits",
     [](TableSchema& e, TableSchema& a) {
         // The reverse of the ID case above: a narrower column than expected is reported, with
         // both type codes printed as numbers.
         fieldOf(e, "GRUPPE").iFldType = fldINT32;
         fieldOf(a, "GRUPPE").iFldType = fldINT16;
     },
     "Bad field type: ARTIKEL.GRUPPE expected 6 found 5\n"},
    {"type, size and scale each on its own line",
     [](TableSchema&, TableSchema& a) {
         // Three differences on one field give three lines, in the order type, size, scale.
         FLDDesc& name = fieldOf(a, "NAME");
         name.iFldType = fldTIMESTAMP;
         name.iUnits1 = 0;
         name.iUnits2 = 3;
     },
     "Bad field type: ARTIKEL.NAME expected 1 found 11\nBad field size: ARTIKEL.NAME expected 40 found 0\n"
     "Bad field scale: ARTIKEL.NAME expected 0 found 3\n"},
    {"floating point against BLOB keeps its sizes",
     [](TableSchema&, TableSchema& a) { fieldOf(a, "PREIS").iFldType = fldBLOB; },
     "Bad field type: ARTIKEL.PREIS expected 7 found 3\n"},
    {"extra column",
     [](TableSchema&, TableSchema& a) {
         // The copy gains a sixth field, and only the count line is reported.
         TableBuilder b("");
         b.table = a;
         a = b.field("X", fldINT32).table;
     },
     "Field count differ: ARTIKEL\n"},
    {"renamed column", [](TableSchema&, TableSchema& a) { setName(fieldOf(a, "NAME").szName, "TITEL"); },
     "Field missing: ARTIKEL.NAME\nIndex definition is wrong: ARTIKEL.NAME_IDX\nValidation missing: "
     "ARTIKEL.NAME\n"},
    {"extra index", [](TableSchema&, TableSchema& a) { a.indexes.append(a.indexes[1]); },
     "Index count differ: ARTIKEL\n"},
    {"missing index", [](TableSchema&, TableSchema& a) { a.indexes.removeElementAt(1); },
     "Index count differ: ARTIKEL\nIndex missing: ARTIKEL.NAME_IDX\n"},
    {"index of another kind", [](TableSchema&, TableSchema& a) { indexOf(a, "NAME_IDX").bUnique = true; },
     "Index definition is wrong: ARTIKEL.NAME_IDX\n"},
    {"index on other fields", [](TableSchema&, TableSchema& a) { indexOf(a, "NAME_IDX").aiKeyFld[0] = 4; },
     "Index definition is wrong: ARTIKEL.NAME_IDX\n"},
    {"order and upkeep of an index are not compared",
     [](TableSchema&, TableSchema& a) {
         // Neither flag enters the comparison, so the report stays empty.
         indexOf(a, "NAME_IDX").bDescending = true;
         indexOf(a, "NAME_IDX").bMaintained = false;
     },
     ""},
    {"index named like a field, found under its created name",
     [](TableSchema&, TableSchema& a) { setName(indexOf(a, "GRUPPE").szName, "ARTIKEL_GRUPPE_IDX"); }, ""},
    {"index named like a field, missing",
     [](TableSchema&, TableSchema& a) { setName(indexOf(a, "GRUPPE").szName, "OTHER_GRUPPE_IDX"); },
     "Index missing: ARTIKEL.GRUPPE\n"},
    {"unnamed index found by its definition",
     [](TableSchema& e, TableSchema& a) {
         // The expected NAME_IDX has no name, so it is matched by its definition to the actual
         // index WHATEVER. The primary index is renamed PK in the actual table without a report.
         setName(a.indexes[0].szName, "PK");
         setName(indexOf(e, "NAME_IDX").szName, "");
         setName(indexOf(a, "NAME_IDX").szName, "WHATEVER");
     },
     ""},
    {"unnamed index without a match",
     [](TableSchema& e, TableSchema& a) {
         setName(a.indexes[0].szName, "PK");
         setName(indexOf(e, "NAME_IDX").szName, "");
         // With the definition changed as well, no match is found, and the line ends at the dot
         // with the empty name.
         indexOf(a, "NAME_IDX").aiKeyFld[0] = 4;
     },
     "Index missing: ARTIKEL.\n"},
    {"primary index on other fields", [](TableSchema&, TableSchema& a) { a.indexes[0].aiKeyFld[0] = 2; },
     "Index definition is wrong: ARTIKEL.\n"},
    {"missing primary index", [](TableSchema&, TableSchema& a) { a.indexes.removeElementAt(0); },
     "Index count differ: ARTIKEL\nIndex missing: ARTIKEL.\n"},
    {"missing validation", [](TableSchema&, TableSchema& a) { a.validityChecks.removeElementAt(1); },
     "Validation missing: ARTIKEL.NAME\n"},
    {"wrong validation", [](TableSchema&, TableSchema& a) { a.validityChecks[1].bRequired = false; },
     "Validation wrong: ARTIKEL.NAME\n"},
    {"extra validation",
     [](TableSchema&, TableSchema& a) {
         // A check on field 3 that expected lacks gives no line, because only expected checks are
         // looked up.
         a.validityChecks.append(VCHKDesc{3, 1});
     },
     ""},
    {"missing reference", [](TableSchema&, TableSchema& a) { a.references.clear(); },
     "Reference count differ: ARTIKEL expected 1 found 0\nReference missing: ARTIKEL.R1\n"},
    {"reference of the other type", [](TableSchema&, TableSchema& a) { a.references[0].eType = rintMASTER; },
     "Reference has wrong type: ARTIKEL.R1\n"},
    {"reference with more fields", [](TableSchema&, TableSchema& a) { a.references[0].iFldCount = 2; },
     "Reference has wrong field count: ARTIKEL.R1\n"},
    {"reference to another table",
     [](TableSchema&, TableSchema& a) { setName(a.references[0].szTblName, "C:\\DATA\\KATEGORIE.DB"); },
     "Reference has wrong reference table: ARTIKEL.R1 expected GRUPPE found C:\\DATA\\KATEGORIE.DB\n"},
    {"dBASE table named by its file",
     [](TableSchema&, TableSchema& a) {
         // A dBASE table is reported under ARTIKEL.DBF, and each missing required check gives its
         // own line.
         a.driverType = "DBASE";
         a.validityChecks.clear();
     },
     "Validation missing: ARTIKEL.DBF.ID\nValidation missing: ARTIKEL.DBF.NAME\n"},
};

TEST(CompareTable, Lines) {
    for (const CompareCase& c : compareCases) {
        SCOPED_TRACE(c.what);
        // Fresh copies for every case keep one case's edits from leaking into the next.
        TableSchema expected = expectedArtikel();
        TableSchema actual = expectedArtikel();
        c.change(expected, actual);
        EXPECT_EQ(std::string(actual.compareTable(expected).c_str()), c.lines);
    }
}

TEST(CompareTable, ActualTableStaysAsRead) {
    TableSchema expected = expectedArtikel();
    TableSchema actual = expectedArtikel();
    // Comparison tolerates the wider ID and the zero size, but must not write the expected values
    // into the actual table.
    fieldOf(actual, "ID").iFldType = fldINT32;
    fieldOf(actual, "PREIS").iUnits1 = 0;
    EXPECT_TRUE(actual.compareTable(expected).isEmpty());
    EXPECT_EQ(actual.findField("ID")->iFldType, fldINT32);
    EXPECT_EQ(actual.findField("PREIS")->iUnits1, 0);
}

TEST(CompareSchema, MissingTablesInExpectedOrderExtraTablesIgnored) {
    DatabaseSchema expected;
    DatabaseSchema actual;
    TableBuilder e("ARTIKEL");
    e.table = expectedArtikel();
    e.into(expected);
    TableBuilder("VERKAUF").field("ID", fldINT32).into(expected);
    TableBuilder("BUCHUNG").field("ID", fldINT32).into(expected);
    // verkauf is matched to VERKAUF regardless of case and differs in its field count, while EXTRA
    // has no counterpart. The missing-table lines come first, in expected's order, and the table
    // differences follow.
    TableBuilder("verkauf").field("ID", fldINT32).field("DATUM", fldTIMESTAMP).into(actual);
    TableBuilder("EXTRA").field("ID", fldINT32).into(actual);
    EXPECT_EQ(std::string(actual.compareSchema(expected).c_str()),
              "Missing table ARTIKEL\nMissing table BUCHUNG\nField count differ: verkauf\n");
    // Comparing neither adds nor removes tables in the actual schema.
    EXPECT_EQ(actual.tables.size(), 2u);
    EXPECT_TRUE(expected.compareSchema(expected).isEmpty());
}

} // namespace
