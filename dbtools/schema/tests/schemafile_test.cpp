/*
 * Tests reading the XML schema file with readSchemaFile and writing it back through schemaToXml
 * and makeXmlDocument. The SchemaFile fixture stores text in its temporary folder, reads it into a
 * DatabaseSchema and renders the schema as text to compare. Refused content throws and leaves the
 * schema as it was. A file without a DATABASE root changes nothing and raises nothing. Writing
 * uses one fixed order of elements and attributes, so text read in any order comes back in a
 * single form.
 */
#include "core/files.h"
#include "dbtools/schema/schema.h"

#include "builder.h"
#include "testsupport/tempfolder.h"
#include "xml/element.h"
#include "xml/markup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace vesk;
using namespace vesk::vcl;
using ::test::TableBuilder;

namespace {

// Every written document starts with this line, as the version cases show: there the root follows
// it directly.
const std::string declaration = "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n";

class SchemaFile : public TempFolder {
protected:
    // Writes the text as the schema file and reads it into the schema.
    void read(DatabaseSchema& schema, const std::string& text) {
        // Binary mode keeps the bytes exactly as given. The temporary stream closes at the end of
        // this statement, so the file is complete before it is read.
        std::ofstream(file(), std::ios::binary) << text;
        schema.readSchemaFile(file().c_str());
    }
    std::string file() const { return folder + "/RIVOD.XML"; }

    // The written text ends at the root's closing tag with no newline; the shipped-file test adds
    // one before comparing.
    static std::string written(const DatabaseSchema& schema) {
        return makeXmlDocument(*schema.schemaToXml(), "", "").c_str();
    }
};

// The input mixes element and attribute order and carries a comment, an unknown attribute and the
// unknown OTHER and COMMENT elements. The written form puts tables in map order, so A comes first.
// Inside a table it writes FIELD, INDEX, VALIDITY and REFERENCES in turn, each with its attributes
// in a fixed order. Unknown parts are dropped, empty elements close as "<X />", and refTable is
// written as its base name while the record keeps the full path.
TEST_F(SchemaFile, RoundTripGivesTheWritersOrder) {
    DatabaseSchema schema;
    read(
        schema,
        declaration +
            "<!-- shipped -->\n<DATABASE dbVersion=\"6\">\n"
            "<TABLE name=\"VERKAUF_ARTIKEL\">\n"
            "<REFERENCES refTable=\"C:\\DATA\\VERKAUF.DB\" type=\"DEPENDENT\" name=\"VA_V\">"
            "<FIELD otherFldNum=\"1\" thisFldNum=\"2\"/></REFERENCES>\n"
            "<VALIDITY required=\"true\" fldNum=\"2\"/>\n"
            "<INDEX maintained=\"true\" descending=\"ASC\" unique=\"NON-UNIQUE\" primary=\"SECONDARY\" "
            "name=\"VERKAUF\"><FIELD fldNum=\"2\"/><OTHER/></INDEX>\n"
            "<FIELD unit2=\"0\" unit1=\"0\" subType=\"0\" type=\"6\" name=\"ID\" fldNum=\"1\" extra=\"x\"/>\n"
            "<FIELD fldNum=\"2\" name=\"VERKAUF\" type=\"6\" subType=\"0\" unit1=\"0\" unit2=\"0\"/>\n"
            "<INDEX name=\"\" primary=\"PRIMARY\" unique=\"UNIQUE\" descending=\"DESC\" maintained=\"false\">"
            "<FIELD fldNum=\"1\"/></INDEX>\n"
            "<COMMENT/>\n"
            "</TABLE>\n"
            "<TABLE name=\"A\"/>\n"
            "</DATABASE>\n");
    EXPECT_EQ(schema.dbVersion, 6);
    EXPECT_EQ(written(schema),
              declaration +
                  "<DATABASE dbVersion=\"6\">\n"
                  "<TABLE name=\"A\" />\n"
                  "<TABLE name=\"VERKAUF_ARTIKEL\">\n"
                  "<FIELD fldNum=\"1\" name=\"ID\" type=\"6\" subType=\"0\" unit1=\"0\" unit2=\"0\" />\n"
                  "<FIELD fldNum=\"2\" name=\"VERKAUF\" type=\"6\" subType=\"0\" unit1=\"0\" unit2=\"0\" />\n"
                  "<INDEX name=\"VERKAUF\" primary=\"SECONDARY\" unique=\"NON-UNIQUE\" descending=\"ASC\" "
                  "maintained=\"true\">\n<FIELD fldNum=\"2\" />\n</INDEX>\n"
                  "<INDEX name=\"\" primary=\"PRIMARY\" unique=\"UNIQUE\" descending=\"DESC\" "
                  "maintained=\"false\">\n<FIELD fldNum=\"1\" />\n</INDEX>\n"
                  "<VALIDITY fldNum=\"2\" required=\"true\" />\n"
                  "<REFERENCES name=\"VA_V\" type=\"DEPENDENT\" refTable=\"VERKAUF\">\n"
                  "<FIELD thisFldNum=\"2\" otherFldNum=\"1\" />\n</REFERENCES>\n"
                  "</TABLE>\n"
                  "</DATABASE>");
    const TableSchema* t = schema.tables.find("verkauf_artikel");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->references[0].szTblName, "C:\\DATA\\VERKAUF.DB");
}

// An absent or empty dbVersion reads as -1, and -1 is left out when writing. 0 counts as a version
// and is written. A leading plus is accepted and dropped.
TEST_F(SchemaFile, Version) {
    struct Case {
        std::string root;
        int version;
        std::string writtenRoot;
    };
    const std::vector<Case> cases = {
        {"<DATABASE>", -1, "<DATABASE />"},
        {"<DATABASE dbVersion=\"\">", -1, "<DATABASE />"},
        {"<DATABASE dbVersion=\"0\">", 0, "<DATABASE dbVersion=\"0\" />"},
        {"<DATABASE dbVersion=\"+6\">", 6, "<DATABASE dbVersion=\"6\" />"},
    };
    for (const Case& c : cases) {
        DatabaseSchema schema;
        read(schema, c.root + "</DATABASE>");
        EXPECT_EQ(schema.dbVersion, c.version) << c.root;
        EXPECT_EQ(written(schema), declaration + c.writtenRoot) << c.root;
    }
}

// Flag values must match exactly: "PRIMARY", "UNIQUE", "DESC" and "true" set a flag, while any
// other spelling clears it. An INDEX without children has no key fields, and one without a name
// gets an empty name. Any type other than "MASTER" reads as DEPENDENT.
TEST_F(SchemaFile, FlagsAreCaseSensitiveAndDefaultToClear) {
    DatabaseSchema schema;
    read(schema,
         "<DATABASE><TABLE name=\"T\">"
         "<FIELD fldNum=\"1\" name=\"A\" type=\"1\" subType=\"0\" unit1=\"20\" unit2=\"0\"/>"
         "<INDEX name=\"I\" primary=\"primary\" unique=\"unique\" descending=\"desc\" maintained=\"TRUE\"/>"
         "<INDEX name=\"J\" primary=\"PRIMARY\" unique=\"UNIQUE\" descending=\"DESC\" maintained=\"true\"/>"
         "<INDEX/>"
         "<VALIDITY fldNum=\"1\" required=\"TRUE\"/>"
         "<REFERENCES name=\"R\" type=\"master\" refTable=\"U\"/>"
         "<REFERENCES name=\"S\" type=\"MASTER\" refTable=\"U\"/>"
         "</TABLE></DATABASE>");
    const TableSchema& t = schema.tables.elementAt(0);
    ASSERT_EQ(t.indexes.size(), 3u);
    const IDXDesc& lower = t.indexes[0];
    EXPECT_FALSE(lower.bPrimary || lower.bUnique || lower.bDescending || lower.bMaintained);
    const IDXDesc& upper = t.indexes[1];
    EXPECT_TRUE(upper.bPrimary && upper.bUnique && upper.bDescending && upper.bMaintained);
    EXPECT_EQ(lower.iFldsInKey, 0);
    EXPECT_STREQ(t.indexes[2].szName, "");
    EXPECT_FALSE(t.validityChecks[0].bRequired);
    EXPECT_EQ(t.references[0].eType, rintDEPENDENT);
    EXPECT_EQ(t.references[1].eType, rintMASTER);
    EXPECT_EQ(t.references[1].iFldCount, 0);
}

// Both TABLE elements land in one entry. It keeps the first spelling, "config", but holds only the
// later element's fields.
TEST_F(SchemaFile, SameNameInAnotherCaseFillsOneEntry) {
    DatabaseSchema schema;
    read(schema, "<DATABASE><TABLE name=\"config\">"
                 "<FIELD fldNum=\"1\" name=\"A\" type=\"6\" subType=\"0\" unit1=\"0\" unit2=\"0\"/>"
                 "<FIELD fldNum=\"2\" name=\"B\" type=\"6\" subType=\"0\" unit1=\"0\" unit2=\"0\"/></TABLE>"
                 "<TABLE name=\"CONFIG\">"
                 "<FIELD fldNum=\"1\" name=\"C\" type=\"6\" subType=\"0\" unit1=\"0\" unit2=\"0\"/></TABLE>"
                 "</DATABASE>");
    ASSERT_EQ(schema.tables.size(), 1u);
    const TableSchema& t = schema.tables.elementAt(0);
    EXPECT_EQ(t.name, "config");
    ASSERT_EQ(t.fields.size(), 1u);
    EXPECT_STREQ(t.fields[0].szName, "C");
}

// A schema holding one table and version 3, to see that failed reads leave it alone.
void fill(DatabaseSchema& schema) {
    TableBuilder("KEEP").field("ID", fldINT32).into(schema);
    schema.dbVersion = 3;
}

// ASSERT_EQ returns from this helper only, so the caller carries on after a failed size check.
void expectUnchanged(const DatabaseSchema& schema) {
    ASSERT_EQ(schema.tables.size(), 1u);
    EXPECT_EQ(schema.tables.elementAt(0).name, "KEEP");
    EXPECT_EQ(schema.tables.elementAt(0).fields.size(), 1u);
    EXPECT_EQ(schema.dbVersion, 3);
}

// A valid table ahead of the refused one shows that content already parsed is not kept when a
// later part is refused.
const std::string goodTable =
    "<TABLE name=\"FIRST\">"
    "<FIELD fldNum=\"1\" name=\"ID\" type=\"6\" subType=\"0\" unit1=\"0\" unit2=\"0\"/>"
    "</TABLE>";

std::string tableWith(const std::string& content) {
    return "<DATABASE dbVersion=\"6\">" + goodTable + "<TABLE name=\"T\">" + content + "</TABLE></DATABASE>";
}

std::string fieldWith(const std::string& name, const std::string& fldNum = "1",
                      const std::string& units = "0") {
    return "<FIELD fldNum=\"" + fldNum + "\" name=\"" + name + "\" type=\"1\" subType=\"0\" unit1=\"" +
           units + "\" unit2=\"0\"/>";
}

// Each FIELD carries the attributes of both an index key and a link pair, so the same text works
// inside INDEX and inside REFERENCES.
std::string keys(int n) {
    std::string text;
    for (int i = 0; i < n; ++i)
        text += "<FIELD fldNum=\"1\" thisFldNum=\"1\" otherFldNum=\"1\"/>";
    return text;
}

// Numbers must be plain decimal: hex, a blank or a missing value is refused, and a missing value
// reports "(empty)". Units take at most 32767, field numbers may not be negative, and neither may
// a version, even though -1 stands for an absent one. Names go through the identifier check after
// entities are decoded, so &quot;X&quot; is checked as "X". Field and link names allow 31
// characters, and an index or link allows 16 key fields. An empty name gives the message without a
// colon.
TEST_F(SchemaFile, RefusedContentLeavesTheSchemaAlone) {
    struct Case {
        const char* what;
        std::string text;
        std::string message;
    };
    const std::string name31(31, 'N');
    const std::string name261(261, 'I');
    const std::vector<Case> cases = {
        {"version", "<DATABASE dbVersion=\"six\"/>", "Bad Numeric Format: six"},
        {"negative version", "<DATABASE dbVersion=\"-1\"/>", "Integer Underflow: -1"},
        {"version far below", "<DATABASE dbVersion=\"-7\"/>", "Integer Underflow: -7"},
        {"absent number", tableWith("<FIELD name=\"A\" type=\"1\" subType=\"0\" unit1=\"1\" unit2=\"0\"/>"),
         "Bad Numeric Format: (empty)"},
        {"hex number", tableWith(fieldWith("A", "0x1")), "Bad Numeric Format: 0x1"},
        {"number with blank", tableWith(fieldWith("A", " 1")), "Bad Numeric Format: 1"},
        {"number past 16 bits", tableWith(fieldWith("A", "1", "32768")), "Integer Overflow: 32768"},
        {"negative field number", tableWith(fieldWith("A", "-1")), "Integer Underflow: -1"},
        {"key field number", tableWith("<INDEX name=\"I\"><FIELD fldNum=\"x\"/></INDEX>"),
         "Bad Numeric Format: x"},
        {"link field number",
         tableWith("<REFERENCES name=\"R\" refTable=\"U\"><FIELD thisFldNum=\"1\"/></REFERENCES>"),
         "Bad Numeric Format: (empty)"},
        {"table name", "<DATABASE><TABLE name=\"A;B\"/></DATABASE>", "Invalid identifier: A;B"},
        {"empty table name", "<DATABASE><TABLE/></DATABASE>", "Invalid identifier"},
        {"field name", tableWith(fieldWith("A B")), "Invalid identifier: A B"},
        {"quoted field name", tableWith(fieldWith("&quot;X&quot;")), "Invalid identifier: \"X\""},
        {"index name", tableWith("<INDEX name=\"I)\"/>"), "Invalid identifier: I)"},
        {"reference name", tableWith("<REFERENCES name=\"\" refTable=\"U\"/>"), "Invalid identifier"},
        {"reference table", tableWith("<REFERENCES name=\"R\" refTable=\"U--\"/>"),
         "Invalid identifier: U--"},
        {"long field name", tableWith(fieldWith(name31 + "X")), "Name too long: " + name31 + "X"},
        {"long index name", tableWith("<INDEX name=\"" + name261 + "\"/>"), "Name too long: " + name261},
        {"long reference name", tableWith("<REFERENCES name=\"" + name31 + "R\" refTable=\"U\"/>"),
         "Name too long: " + name31 + "R"},
        {"many key fields", tableWith("<INDEX name=\"I\">" + keys(17) + "</INDEX>"),
         "Too many key fields: I"},
        {"many link fields", tableWith("<REFERENCES name=\"R\" refTable=\"U\">" + keys(17) + "</REFERENCES>"),
         "Too many key fields: R"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DatabaseSchema schema;
        fill(schema);
        try {
            read(schema, c.text);
            // ADD_FAILURE, unlike FAIL, lets this case still reach expectUnchanged and lets the
            // remaining cases run.
            ADD_FAILURE() << "read";
        } catch (const LibraryException& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        expectUnchanged(schema);
    }
}

// The values one step inside the refused ones are taken: a 31-character name, field number 65535,
// units of -32768 and 16 key fields. elementAt(1) is T because FIRST sorts before it.
TEST_F(SchemaFile, LimitsThemselvesAreTaken) {
    const std::string name31(31, 'N');
    DatabaseSchema schema;
    read(schema,
         tableWith(fieldWith(name31, "65535", "-32768") + "<INDEX name=\"I\">" + keys(16) + "</INDEX>" +
                   "<REFERENCES name=\"R\" refTable=\"U\">" + keys(16) + "</REFERENCES>"));
    const TableSchema& t = schema.tables.elementAt(1);
    EXPECT_EQ(std::string(t.fields[0].szName), name31);
    EXPECT_EQ(t.fields[0].iFldNum, 65535);
    EXPECT_EQ(t.fields[0].iUnits1, -32768);
    EXPECT_EQ(t.indexes[0].iFldsInKey, 16);
    EXPECT_EQ(t.references[0].iFldCount, 16);
}

// Another root element, an empty file and unfinished markup all return without an exception and
// leave the version and tables untouched.
TEST_F(SchemaFile, WithoutDatabaseElementNothingChanges) {
    for (const char* text : {"<OTHER dbVersion=\"1\"><TABLE name=\"X\"/></OTHER>", "", "<DATABASE"}) {
        DatabaseSchema schema;
        fill(schema);
        read(schema, text);
        expectUnchanged(schema);
    }
}

// The message names the path and the system's reason, and the schema keeps its content.
TEST_F(SchemaFile, MissingFile) {
    DatabaseSchema schema;
    fill(schema);
    std::string missing = folder + "/NONE.XML";
    try {
        schema.readSchemaFile(missing.c_str());
        FAIL();
    } catch (const OpenReadError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "File Open For Read Failed: " + missing + ": Caused by: No such file or directory");
    }
    expectUnchanged(schema);
}

// Records built in code are written the same way. The default version adds no attribute, fldINT32
// appears as type 6 and fldINT16 as 5. The link path "/srv/data/HEAD.DB" becomes "HEAD", and a
// link with no field pairs is written as an empty element.
TEST_F(SchemaFile, WrittenFromEngineRecords) {
    DatabaseSchema schema;
    TableBuilder("LINE")
        .field("ID", fldINT32)
        .field("HEAD", fldINT16)
        .reference("LINE_HEAD", rintDEPENDENT, "/srv/data/HEAD.DB", {{2, 1}})
        .reference("X", rintMASTER, "OTHER", {})
        .into(schema);
    EXPECT_EQ(written(schema), declaration +
                                   "<DATABASE>\n<TABLE name=\"LINE\">\n"
                                   "<FIELD fldNum=\"1\" name=\"ID\" type=\"6\" subType=\"0\" unit1=\"0\" "
                                   "unit2=\"0\" />\n"
                                   "<FIELD fldNum=\"2\" name=\"HEAD\" type=\"5\" subType=\"0\" unit1=\"0\" "
                                   "unit2=\"0\" />\n"
                                   "<REFERENCES name=\"LINE_HEAD\" type=\"DEPENDENT\" refTable=\"HEAD\">\n"
                                   "<FIELD thisFldNum=\"2\" otherFldNum=\"1\" />\n</REFERENCES>\n"
                                   "<REFERENCES name=\"X\" type=\"MASTER\" refTable=\"OTHER\" />\n"
                                   "</TABLE>\n</DATABASE>");
}

// The shipped schema is read and then written back with a final newline, which must equal its raw
// bytes exactly. So that file has to be kept in the writer's form.
TEST_F(SchemaFile, ShippedFileIsInTheWritersForm) {
    DatabaseSchema schema;
    schema.readSchemaFile(fromSystemName(VESK_SHIPPED_SCHEMA));
    std::ifstream in(VESK_SHIPPED_SCHEMA, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(written(schema) + "\n", bytes);
    for (const char* name : {"ARTIKEL", "MITARBEITER", "VERKAUF", "LIEFERUNG"})
        EXPECT_STREQ(schema.tables[name].fields[0].szName, "ID") << name;
}

} // namespace
