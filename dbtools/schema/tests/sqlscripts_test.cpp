/*
 * Tests the SQL the schema produces. For one table and driver kind, createTableSql appends a
 * CREATE TABLE statement and one CREATE INDEX per non-primary index, looking up linked masters in
 * the DatabaseSchema passed with it. creationStatements does this for every table, masters first,
 * and can add a version row; dropTables and createSynonyms write scripts named after the
 * connector. The cases list the kinds to run and the exact statements, or a refusal message, and
 * the Scripts fixture builds a four-table link graph in a temporary environment.
 */
#include "dbtools/schema/schema.h"

#include "builder.h"
#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace vesk;
using namespace vesk::vcl;
using ::test::TableBuilder;

namespace {

// The ARTIKEL_CODE table: a one-field key and an index named like a field.
TableSchema artikelCode() {
    // The checks make each field NOT NULL, and the one-field key is written inline as PRIMARY KEY.
    // An index whose name equals a field name, ignoring case as the NAME case shows, is renamed to
    // table, name and "_IDX", which gives ARTIKEL_CODE_ARTIKEL_IDX.
    return TableBuilder("ARTIKEL_CODE")
        .field("ID", fldINT32)
        .field("CODE", fldZSTRING, 64)
        .field("ARTIKEL", fldINT32)
        .primary({1})
        .index("ARTIKEL", false, false, {3})
        .check(1)
        .check(2)
        .check(3)
        .table;
}

TableSchema allTypes() {
    return TableBuilder("T")
        .field("S", fldZSTRING, 10)
        .field("B", fldBLOB, 240)
        .field("SI", fldINT16)
        .field("I", fldINT32)
        .field("F", fldFLOAT, 8, 2)
        .field("TS", fldTIMESTAMP)
        .table;
}

// A dependent table whose master is HEAD, reported with folder and extension.
TableSchema line() {
    // The master path "C:\\DATA\\HEAD.DB" is cut to HEAD. The pairs {2, 1} and {3, 2} become
    // FOREIGN KEY (HEAD_ID,NR) REFERENCES HEAD(ID,NR), with HEAD's field names taken from the
    // schema. The MASTER link to NOTE yields nothing, so NOTE need not exist.
    return TableBuilder("LINE")
        .field("ID", fldINT32)
        .field("HEAD_ID", fldINT32)
        .field("NR", fldINT32)
        .primary({1})
        .reference("LINE_HEAD", rintDEPENDENT, "C:\\DATA\\HEAD.DB", {{2, 1}, {3, 2}})
        .reference("LINE_NOTE", rintMASTER, "NOTE", {{1, 1}})
        .table;
}

// Every case gets HEAD, so LINE's foreign key can find its master and that master's field names.
void addHead(DatabaseSchema& schema) {
    TableBuilder("HEAD").field("ID", fldINT32).field("NR", fldINT32).primary({1, 2}).into(schema);
}

struct SqlCase {
    const char* what;
    std::function<TableSchema()> table;
    std::vector<int> kinds;
    std::vector<std::string> statements;
};

// Kinds 0, 2 and 3 give the same text. Kind 1 maps both integer types to NUMBER(10,0), the float
// to NUMBER, the blob to CLOB and the timestamp to DATE, where the others write INTEGER, FLOAT,
// BLOB(240,1) and TIMESTAMP.
const std::vector<SqlCase> sqlCases = {
    {"single-field key, index named like a field",
     artikelCode,
     {0, 2, 3},
     {"CREATE TABLE ARTIKEL_CODE (ID INTEGER NOT NULL PRIMARY KEY,CODE VARCHAR(64) NOT NULL,ARTIKEL INTEGER "
      "NOT NULL)",
      "CREATE INDEX ARTIKEL_CODE_ARTIKEL_IDX ON ARTIKEL_CODE (ARTIKEL)"}},
    {"single-field key on Oracle",
     artikelCode,
     {1},
     {"CREATE TABLE ARTIKEL_CODE (ID NUMBER(10,0) NOT NULL PRIMARY KEY,CODE VARCHAR(64) NOT NULL,ARTIKEL "
      "NUMBER(10,0) "
      "NOT NULL)",
      "CREATE INDEX ARTIKEL_CODE_ARTIKEL_IDX ON ARTIKEL_CODE (ARTIKEL)"}},
    {"types",
     allTypes,
     {0, 2, 3},
     {"CREATE TABLE T (S VARCHAR(10),B BLOB(240,1),SI INTEGER,I INTEGER,F FLOAT,TS TIMESTAMP)"}},
    {"types on Oracle",
     allTypes,
     {1},
     {"CREATE TABLE T (S VARCHAR(10),B CLOB,SI NUMBER(10,0),I NUMBER(10,0),F NUMBER,TS DATE)"}},
    {"composite key without a name",
     [] {
         // A key on more than one field becomes a separate CONSTRAINT clause in the key's own
         // order, here B,A. Without a name it is called after the table plus "pk".
         return TableBuilder("T").field("A", fldINT32).field("B", fldINT32).primary({2, 1}).table;
     },
     {0, 2, 3},
     {"CREATE TABLE T (A INTEGER,B INTEGER, CONSTRAINT Tpk PRIMARY KEY (B,A))"}},
    {"composite key with a name, the first primary index counts",
     [] {
         // Only the first primary index shapes the statement; the second adds nothing.
         return TableBuilder("T")
             .field("A", fldINT32)
             .field("B", fldINT32)
             .primary({1, 2}, "T_KEY")
             .primary({1})
             .table;
     },
     {0},
     {"CREATE TABLE T (A INTEGER,B INTEGER, CONSTRAINT T_KEY PRIMARY KEY (A,B))"}},
    {"foreign key to a table reported with a path, master links left out",
     line,
     {0, 3},
     {"CREATE TABLE LINE (ID INTEGER PRIMARY KEY,HEAD_ID INTEGER,NR INTEGER, CONSTRAINT LINE_HEAD FOREIGN "
      "KEY "
      "(HEAD_ID,NR) REFERENCES HEAD(ID,NR))"}},
    {"required twice, unique and plain secondary indexes in index order",
     [] {
         // Two checks on field 1 write NOT NULL twice, and check(2, false) writes none. Names that
         // match no field stay as given, and the index statements follow the order of the indexes.
         return TableBuilder("T")
             .field("A", fldZSTRING, 5)
             .field("B", fldINT32)
             .index("T_B", false, true, {2, 1})
             .index("A_IDX", false, false, {1})
             .check(1)
             .check(1)
             .check(2, false)
             .table;
     },
     {0},
     {"CREATE TABLE T (A VARCHAR(5) NOT NULL NOT NULL,B INTEGER)", "CREATE UNIQUE INDEX T_B ON T (B,A)",
      "CREATE INDEX A_IDX ON T (A)"}},
    {"index named like a field in another case",
     [] { return TableBuilder("T").field("Name", fldZSTRING, 5).index("NAME", false, false, {1}).table; },
     {0},
     {"CREATE TABLE T (Name VARCHAR(5))", "CREATE INDEX T_NAME_IDX ON T (Name)"}},
    {"dBASE table",
     [] {
         // "DBASE" works like "dBase" in the lookup test. The physical name ARTIKEL.DBF is used
         // both as the table name and as the prefix of the renamed index.
         TableSchema t = TableBuilder("ARTIKEL")
                             .field("ID", fldINT32)
                             .field("BEZEICHNUNG", fldZSTRING, 255)
                             .primary({1})
                             .index("BEZEICHNUNG", false, false, {2})
                             .table;
         t.driverType = "DBASE";
         return t;
     },
     {0},
     {"CREATE TABLE ARTIKEL.DBF (ID INTEGER PRIMARY KEY,BEZEICHNUNG VARCHAR(255))",
      "CREATE INDEX ARTIKEL.DBF_BEZEICHNUNG_IDX ON ARTIKEL.DBF (BEZEICHNUNG)"}},
};

// The list starts with "earlier" to show that createTableSql appends after existing entries. Each
// kind gets a fresh schema that holds HEAD.
TEST(CreateTableSql, Statements) {
    for (const SqlCase& c : sqlCases)
        for (int kind : c.kinds) {
            SCOPED_TRACE(std::string(c.what) + ", kind " + std::to_string(kind));
            DatabaseSchema schema;
            addHead(schema);
            ArrayOfStrings statements;
            statements.append("earlier");
            createTableSql(c.table(), kind, schema, statements);
            ASSERT_EQ(statements.size(), c.statements.size() + 1);
            EXPECT_EQ(statements[0], "earlier");
            for (unsigned i = 0; i < c.statements.size(); ++i)
                EXPECT_EQ(std::string(statements[i + 1].c_str()), c.statements[i]);
        }
}

struct RefusalCase {
    const char* what;
    std::function<TableSchema()> table;
    std::string message;
};

// The field types given as 4 and 2 have no mapping for any kind. Unlike in the schema file reader,
// an empty secondary index name is refused here. A bad field number is reported as table and
// number, so field 7 of HEAD gives "HEAD.7".
const std::vector<RefusalCase> refusalCases = {
    {"boolean", [] { return TableBuilder("T").field("A", 4).table; }, "unkown type"},
    {"date", [] { return TableBuilder("T").field("A", 2).table; }, "unkown type"},
    {"table name", [] { return TableBuilder("T X").field("A", fldINT32).table; }, "Invalid identifier: T X"},
    {"field name", [] { return TableBuilder("T").field("A\"B", fldINT32).table; },
     "Invalid identifier: A\"B"},
    {"index name", [] { return TableBuilder("T").field("A", fldINT32).index("I;", false, false, {1}).table; },
     "Invalid identifier: I;"},
    {"empty secondary index name",
     [] { return TableBuilder("T").field("A", fldINT32).index("", false, false, {1}).table; },
     "Invalid identifier"},
    {"primary key name",
     [] {
         return TableBuilder("T").field("A", fldINT32).field("B", fldINT32).primary({1, 2}, "P K").table;
     },
     "Invalid identifier: P K"},
    {"key field number",
     [] { return TableBuilder("T").field("A", fldINT32).index("I", false, false, {2}).table; },
     "Bad field number: T.2"},
    {"too many key fields",
     [] {
         // iFldsInKey is raised past 16 after building, so the count alone is what gets refused.
         TableSchema t = TableBuilder("T").field("A", fldINT32).index("I", false, false, {1}).table;
         t.indexes[0].iFldsInKey = 17;
         return t;
     },
     "Too many key fields: I"},
    {"master the schema lacks",
     [] {
         return TableBuilder("T").field("A", fldINT32).reference("R", rintDEPENDENT, "NONE", {{1, 1}}).table;
     },
     "Unknown table: NONE"},
    {"master field number",
     [] {
         return TableBuilder("T").field("A", fldINT32).reference("R", rintDEPENDENT, "HEAD", {{1, 7}}).table;
     },
     "Bad field number: HEAD.7"},
};

// Each refusal comes with one message for all four kinds, and the list stays empty, so a refused
// table adds no statement at all.
TEST(CreateTableSql, Refusals) {
    for (const RefusalCase& c : refusalCases)
        for (int kind : {0, 1, 2, 3}) {
            SCOPED_TRACE(std::string(c.what) + ", kind " + std::to_string(kind));
            DatabaseSchema schema;
            addHead(schema);
            ArrayOfStrings statements;
            try {
                createTableSql(c.table(), kind, schema, statements);
                ADD_FAILURE() << "no error";
            } catch (const LibraryException& e) {
                EXPECT_EQ(std::string(e.what()), c.message);
            }
            EXPECT_EQ(statements.size(), 0u);
        }
}

// Runs kind 0 only, and copies the statements out as std::string for comparison.
std::vector<std::string> creation(DatabaseSchema& schema) {
    ArrayOfStrings statements;
    schema.creationStatements(0, statements);
    std::vector<std::string> texts;
    for (const STRING& s : statements)
        texts.push_back(s.c_str());
    return texts;
}

// HEAD is created before LINE, which depends on it. A dbVersion of 6 ends the list with the INSERT
// into CONFIG, while versions 0 and -1 add no such row.
TEST(CreationStatements, MastersFirstThenTheVersion) {
    DatabaseSchema schema;
    addHead(schema);
    TableBuilder t("LINE");
    t.table = line();
    t.into(schema);
    schema.dbVersion = 6;
    std::vector<std::string> statements = creation(schema);
    ASSERT_EQ(statements.size(), 3u);
    EXPECT_EQ(statements[0],
              "CREATE TABLE HEAD (ID INTEGER,NR INTEGER, CONSTRAINT HEADpk PRIMARY KEY (ID,NR))");
    EXPECT_TRUE(statements[1].starts_with("CREATE TABLE LINE ("));
    EXPECT_EQ(statements[2], "INSERT INTO CONFIG ( ENTRY_NAME, INT_VALUE ) VALUES ('dbVersion', 6)");
    for (int version : {0, -1}) {
        schema.dbVersion = version;
        EXPECT_EQ(creation(schema).size(), 2u) << version;
    }
}

// A leads to B, and B's link back to A is passed over while A is in progress. So B is created
// first, matching the order in the walk tests.
TEST(CreationStatements, CycleCreatesBothTablesLastReachedFirst) {
    DatabaseSchema schema;
    TableBuilder("A")
        .field("ID", fldINT32)
        .field("B_ID", fldINT32)
        .reference("A_B", rintDEPENDENT, "B", {{2, 1}})
        .into(schema);
    TableBuilder("B")
        .field("ID", fldINT32)
        .field("A_ID", fldINT32)
        .reference("B_A", rintDEPENDENT, "A", {{2, 1}})
        .into(schema);
    std::vector<std::string> statements = creation(schema);
    ASSERT_EQ(statements.size(), 2u);
    EXPECT_TRUE(statements[0].starts_with("CREATE TABLE B ("));
    EXPECT_TRUE(statements[1].starts_with("CREATE TABLE A ("));
}

class Scripts : public TempEnvironment {
protected:
    // LINE depends on HEAD and ITEM, HEAD on ACCOUNT.
    void SetUp() override {
        TempEnvironment::SetUp();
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

    DatabaseSchema schema;
    // The first value names the script files, as in KASSE_drop.sql. The second is the owner
    // written before each table in the synonym script.
    DBconnector connector{"KASSE", "CLUB", "secret"};
};

// Each statement is followed by CRLF, a slash and CRLF. Dependents come first: LINE, HEAD,
// ACCOUNT, ITEM, which is the walk order along MASTER links.
TEST_F(Scripts, DropScriptPutsDependentsFirst) {
    schema.dropTables(connector, 1);
    EXPECT_EQ(read("KASSE_drop.sql"),
              "DROP TABLE LINE\r\n/\r\nDROP TABLE HEAD\r\n/\r\nDROP TABLE ACCOUNT\r\n/\r\n"
              "DROP TABLE ITEM\r\n/\r\n");
}

// Tables follow the map order that ignores case, so "a" comes before "B", each with a synonym and
// four grants. An empty owner is not refused and leaves ".T". read returns an optional, hence
// value_or.
TEST_F(Scripts, SynonymScriptInMapOrder) {
    DatabaseSchema two;
    TableBuilder("B").into(two);
    TableBuilder("a").into(two);
    two.createSynonyms(connector, 0);
    EXPECT_EQ(read("KASSE_synonym.sql"), "CREATE OR REPLACE PUBLIC SYNONYM a FOR CLUB.a\r\n/\r\n"
                                         "GRANT SELECT ON CLUB.a TO PUBLIC\r\n/\r\n"
                                         "GRANT INSERT ON CLUB.a TO PUBLIC\r\n/\r\n"
                                         "GRANT UPDATE ON CLUB.a TO PUBLIC\r\n/\r\n"
                                         "GRANT DELETE ON CLUB.a TO PUBLIC\r\n/\r\n"
                                         "CREATE OR REPLACE PUBLIC SYNONYM B FOR CLUB.B\r\n/\r\n"
                                         "GRANT SELECT ON CLUB.B TO PUBLIC\r\n/\r\n"
                                         "GRANT INSERT ON CLUB.B TO PUBLIC\r\n/\r\n"
                                         "GRANT UPDATE ON CLUB.B TO PUBLIC\r\n/\r\n"
                                         "GRANT DELETE ON CLUB.B TO PUBLIC\r\n/\r\n");
    DatabaseSchema one;
    TableBuilder("T").into(one);
    one.createSynonyms(DBconnector{"K", "", ""}, 3);
    std::string script = read("K_synonym.sql").value_or("");
    EXPECT_TRUE(
        script.starts_with("CREATE OR REPLACE PUBLIC SYNONYM T FOR .T\r\n/\r\nGRANT SELECT ON .T TO PUBLIC"));
}

// An empty schema still creates the file, which reads as empty text rather than as absent.
TEST_F(Scripts, EmptySchemaWritesAnEmptyScript) {
    DatabaseSchema empty;
    empty.dropTables(connector, 0);
    EXPECT_EQ(read("KASSE_drop.sql"), "");
}

// A longer earlier file is cut, so none of its text remains.
TEST_F(Scripts, AnExistingScriptIsReplaced) {
    std::ofstream(path("KASSE_drop.sql")) << "old content that is longer than the new one, much longer\n";
    DatabaseSchema one;
    TableBuilder("T").into(one);
    one.dropTables(connector, 0);
    EXPECT_EQ(read("KASSE_drop.sql"), "DROP TABLE T\r\n/\r\n");
}

// A symbolic link in the script's place is replaced by a regular file instead of being written
// through, so the linked file keeps "keep". The folder then holds exactly that file and the
// script, with no leftover temporary file.
TEST_F(Scripts, LinkInTheTemporaryFolderIsNotFollowed) {
    std::string victim = path("victim");
    std::ofstream(victim) << "keep";
    ASSERT_EQ(symlink(victim.c_str(), path("KASSE_drop.sql").c_str()), 0);
    schema.dropTables(connector, 0);
    EXPECT_EQ(read("victim"), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(path("KASSE_drop.sql")));
    EXPECT_TRUE(read("KASSE_drop.sql").value_or("").starts_with("DROP TABLE LINE\r\n"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2);
}

// Directories at both script names make writing fail. With TEMP naming a missing folder, the open
// fails; with TEMP naming the test folder, the write fails on the directory. The first "{}"
// becomes the folder and the second the script's name, and at the end the folder holds only the
// two directories.
TEST_F(Scripts, AScriptThatCannotBeWrittenIsReported) {
    // A folder in the way of the name stands for another user's file in a shared folder.
    std::filesystem::create_directory(path("KASSE_drop.sql"));
    std::filesystem::create_directory(path("KASSE_synonym.sql"));
    const struct {
        const char* temp;
        const char* error;
    } cases[] = {
        {"missing",
         "File Open For Write Failed: {}/missing/KASSE_{}.sql: Caused by: No such file or directory"},
        {"", "File Write Failed: {}/KASSE_{}.sql: Caused by: Is a directory"},
    };
    const std::pair<const char*, std::function<void()>> scripts[] = {
        {"drop", [&] { schema.dropTables(connector, 0); }},
        {"synonym", [&] { schema.createSynonyms(connector, 0); }},
    };
    for (const auto& c : cases) {
        setenv("TEMP", (*c.temp ? path(c.temp) : folder).c_str(), 1);
        for (const auto& [name, write] : scripts) {
            SCOPED_TRACE(std::string(c.temp) + " " + name);
            std::string expected = c.error;
            expected.replace(expected.find("{}"), 2, folder);
            expected.replace(expected.find("{}"), 2, name);
            try {
                write();
                ADD_FAILURE() << "nothing raised";
            } catch (const IOerror& e) {
                EXPECT_EQ(std::string(e.what()), expected);
            }
        }
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2);
}

// The bad table name is refused before the file is created, so no script appears.
TEST_F(Scripts, BadNameWritesNoScript) {
    TableBuilder("X-Y").into(schema);
    EXPECT_THROW(schema.dropTables(connector, 0), SchemaError);
    EXPECT_FALSE(read("KASSE_drop.sql"));
}

} // namespace
