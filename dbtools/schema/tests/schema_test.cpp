/*
 * Tests the name helpers, the case-ignoring lookups of TableSchema, the table map of
 * DatabaseSchema and the reference walk. Tables come from TableBuilder, with field numbers counted
 * from 1 and link pairs given as {this field, other field}. walkOrder records each visit, so the
 * walk tests can check both the order and the marks the walk leaves behind.
 */
#include "dbtools/schema/schema.h"

#include "builder.h"
#include "core/charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vesk;
using namespace vesk::vcl;
using test::TableBuilder;

namespace {

// Only the folder part and the last extension are dropped: "A.B.C" gives "A.B", and the dot in
// "dir.x" is not taken for an extension.
TEST(Names, TableBaseName) {
    struct Case {
        const char* path;
        const char* base;
    };
    const std::vector<Case> cases = {
        {"C:\\DATA\\ARTIKEL.DB", "ARTIKEL"},
        {"VERKAUF", "VERKAUF"},
        {"A.B.C", "A.B"},
        {"/srv/till/BUCHUNG.db", "BUCHUNG"},
        {"\\dir.x\\LIEFERUNG", "LIEFERUNG"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(tableBaseName(c.path).c_str(), c.base) << c.path;
}

// Names compare without case, and every other name, the empty one included, gives 3.
TEST(Names, DriverKind) {
    struct Case {
        const char* driver;
        int kind;
    };
    const std::vector<Case> cases = {{"STANDARD", 0},  {"standard", 0},   {"oracle", 1}, {"ORACLE", 1},
                                     {"INTERBASE", 2}, {"POSTGRESQL", 3}, {"", 3}};
    for (const Case& c : cases)
        EXPECT_EQ(getDriverKind(c.driver), c.kind) << c.driver;
}

// A letter outside ASCII is refused just like punctuation, blanks and quotes.
TEST(Names, PlainIdentifiers) {
    for (const char* good : {"ARTIKEL", "_x", "a1_B2", "config"})
        EXPECT_TRUE(isPlainIdentifier(good)) << good;
    for (const char* bad : {"", "1A", "A B", "A;DROP", "A.B", "A-B", "\"A\"", "ÄRGER"_ansi})
        EXPECT_FALSE(isPlainIdentifier(bad)) << bad;
    try {
        checkedIdentifier("X Y");
        FAIL();
    } catch (const SchemaError& e) {
        EXPECT_STREQ(e.what(), "Invalid identifier: X Y");
    }
}

// A name of exactly maxFieldNameLength characters fits. One character more throws, and the buffer
// keeps its earlier name.
TEST(Names, RecordLimits) {
    char member[maxFieldNameLength + 1];
    std::string longest(maxFieldNameLength, 'A');
    setName(member, longest.c_str());
    EXPECT_EQ(std::string(member), longest);
    EXPECT_THROW(setName(member, (longest + "B").c_str()), SchemaError);
    EXPECT_EQ(std::string(member), longest);
}

// Lookups ignore case and return the first match, as the two indexes that differ only in case
// show. findValidity goes by field name, so check(2) is found as "BEZEICHNUNG". fieldName counts
// from 1 and is empty outside 1..2.
TEST(Lookups, CaseInsensitiveFirstMatch) {
    TableSchema t = TableBuilder("ARTIKEL")
                        .field("ID", fldINT32)
                        .field("Bezeichnung", fldZSTRING, 255)
                        .index("NAME_IDX", false, false, {2})
                        .primary({1}, "PK")
                        .index("name_idx", false, true, {1})
                        .check(2)
                        .check(9)
                        .reference("r1", rintMASTER, "\\data\\ARTIKEL_CODE.DB", {{1, 3}})
                        .reference("R2", rintDEPENDENT, "GRUPPE", {{2, 1}})
                        .reference("R3", rintMASTER, "VERKAUF_ARTIKEL", {{1, 3}})
                        .table;
    EXPECT_EQ(t.findField("bezeichnung"), &t.fields[1]);
    EXPECT_EQ(t.findField("NAME"), nullptr);
    EXPECT_EQ(t.findPrimaryIndex(), &t.indexes[1]);
    EXPECT_EQ(t.findIndex("Name_Idx"), &t.indexes[0]);
    EXPECT_EQ(t.findValidity("BEZEICHNUNG"), &t.validityChecks[0]);
    EXPECT_EQ(t.findValidity("ID"), nullptr);
    EXPECT_EQ(t.findReference("R1"), &t.references[0]);
    EXPECT_EQ(t.fieldName(2), "Bezeichnung");
    EXPECT_TRUE(t.fieldName(0).isEmpty());
    EXPECT_TRUE(t.fieldName(3).isEmpty());

    // The list is emptied first. Only links of the asked type are kept, in their order, and each
    // is cut to its base name.
    ArrayOfStrings list;
    list.append("stale");
    t.getReferencedTables(rintMASTER, list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], "ARTIKEL_CODE");
    EXPECT_EQ(list[1], "VERKAUF_ARTIKEL");
    t.getReferencedTables(rintDEPENDENT, list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], "GRUPPE");
}

// Only the "dBase" type adds ".DBF".
TEST(Lookups, PhysicalName) {
    TableSchema t;
    t.name = "ARTIKEL";
    EXPECT_EQ(t.getPhysicalName(), "ARTIKEL");
    t.driverType = "PARADOX";
    EXPECT_EQ(t.getPhysicalName(), "ARTIKEL");
    t.driverType = "dBase";
    EXPECT_EQ(t.getPhysicalName(), "ARTIKEL.DBF");
}

// "Verkauf" reaches the existing "verkauf" entry, which keeps its spelling and its one field.
// elementAt follows the order that ignores case, and find adds no entry.
TEST(TableMapTest, NamesWithoutCaseAreOneEntryInOrder) {
    DatabaseSchema schema;
    schema.tables["verkauf"].fields.append(FLDDesc{});
    schema.tables["ARTIKEL"];
    schema.tables["Verkauf"];
    schema.tables["buchung"];
    ASSERT_EQ(schema.tables.size(), 3u);
    EXPECT_EQ(schema.tables.elementAt(0).name, "ARTIKEL");
    EXPECT_EQ(schema.tables.elementAt(1).name, "buchung");
    EXPECT_EQ(schema.tables.elementAt(2).name, "verkauf");
    EXPECT_EQ(schema.tables.elementAt(2).fields.size(), 1u);
    EXPECT_EQ(schema.tables.find("VERKAUF"), &schema.tables.elementAt(2));
    EXPECT_EQ(schema.tables.find("MITARBEITER"), nullptr);
    EXPECT_EQ(schema.tables.size(), 3u);
}

std::string walkOrder(DatabaseSchema& schema, int linkType) {
    std::string order;
    schema.walkTables(linkType, [&](TableSchema& t) { order += std::string(t.name.c_str()) + " "; });
    return order;
}

// LINE depends on HEAD and ITEM; HEAD depends on ACCOUNT.
void salesSchema(DatabaseSchema& schema) {
    // Each link is recorded on both sides under one name: DEPENDENT on the child and MASTER on its
    // master.
    TableBuilder("LINE")
        .reference("L_HEAD", rintDEPENDENT, "HEAD", {{2, 1}})
        .reference("L_ITEM", rintDEPENDENT, "ITEM", {{3, 1}})
        .into(schema);
    TableBuilder("HEAD")
        .reference("H_ACCOUNT", rintDEPENDENT, "ACCOUNT", {{2, 1}})
        .reference("L_HEAD", rintMASTER, "LINE", {{1, 2}})
        .into(schema);
    TableBuilder("ITEM").reference("L_ITEM", rintMASTER, "LINE", {{1, 3}}).into(schema);
    TableBuilder("ACCOUNT").reference("H_ACCOUNT", rintMASTER, "HEAD", {{1, 2}}).into(schema);
}

// Map order is ACCOUNT, HEAD, ITEM, LINE. DEPENDENT links put each master before its dependents.
// Along MASTER links, ACCOUNT leads to HEAD and HEAD to LINE, which has none, so LINE comes first,
// then HEAD, ACCOUNT and ITEM.
TEST(Walk, MastersFirstOrDependentsFirst) {
    DatabaseSchema schema;
    salesSchema(schema);
    EXPECT_EQ(walkOrder(schema, rintDEPENDENT), "ACCOUNT HEAD ITEM LINE ");
    EXPECT_EQ(walkOrder(schema, rintMASTER), "LINE HEAD ACCOUNT ITEM ");
    for (const TableSchema& t : schema.tables) {
        EXPECT_TRUE(t.done);
        EXPECT_FALSE(t.inProgress);
    }
}

// B's link back to A meets A while it is still in progress and is passed over, so B comes first.
// C's link to itself is passed over the same way.
TEST(Walk, CycleVisitsEachTableOnce) {
    DatabaseSchema schema;
    TableBuilder("A").reference("AB", rintDEPENDENT, "B", {{1, 1}}).into(schema);
    TableBuilder("B").reference("BA", rintDEPENDENT, "A", {{1, 1}}).into(schema);
    TableBuilder("C").reference("CC", rintDEPENDENT, "C", {{1, 1}}).into(schema);
    EXPECT_EQ(walkOrder(schema, rintDEPENDENT), "B A C ");
}

TEST(Walk, LinkToATableTheSchemaLacksIsPassedOver) {
    DatabaseSchema schema;
    TableBuilder("A").reference("AX", rintDEPENDENT, "X", {{1, 1}}).into(schema);
    TableBuilder("Z").into(schema);
    EXPECT_EQ(walkOrder(schema, rintDEPENDENT), "A Z ");
    EXPECT_EQ(schema.tables.size(), 2u);
}

// Marks left from an earlier walk are reset when a new walk starts.
TEST(Walk, StaleMarksAreCleared) {
    DatabaseSchema schema;
    salesSchema(schema);
    for (TableSchema& t : schema.tables)
        t.done = true;
    schema.tables["HEAD"].inProgress = true;
    EXPECT_EQ(walkOrder(schema, rintDEPENDENT), "ACCOUNT HEAD ITEM LINE ");
}

} // namespace
