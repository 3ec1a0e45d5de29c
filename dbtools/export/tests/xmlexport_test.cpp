/*
 * Tests the XML export on a PARTY table in the DbFolder database. It covers the form each field
 * type takes, how column names become unique XML attribute names, an empty data set, and that the
 * streamed writer gives exactly the tree's text and stops where it is told.
 */
#include "dbtools/export/xmlexport.h"

#include "platform/db/query.h"

#include "xml/markup.h"

#include "core/charset.h"
#include "testsupport/db/backend.h"

using namespace vesk;
using namespace vesk::db;

namespace {

// Adds a PARTY table with one column for each kind of value the export treats differently, and a
// query on testdb that each test gives its own SQL.
class ExportXml : public DbFolder {
protected:
    void SetUp() override {
        DbFolder::SetUp();
        exec("CREATE TABLE PARTY (ID INTEGER, BEZEICHNUNG VARCHAR(64), PREIS FLOAT, NOTIZ TEXT, DATUM "
             "TIMESTAMP)");
        query.setDatabaseName("testdb");
    }
    Query query;
};

} // namespace

TEST_F(ExportXml, FieldsByType) {
    exec("insert into PARTY values (1, 'Bier', 3, 'a <b>', '1899-12-30 12:30:00.000'), "
         "(2, NULL, 0, NULL, '2025-12-15 08:00:00.000')");
    query.setSQL("select ID, BEZEICHNUNG, PREIS, NOTIZ, DATUM from PARTY order by ID");
    // The declared types choose the form: PREIS as currency is written with decimals, and NOTIZ as
    // memo becomes a child element holding CDATA.
    query.addField("ID", ftInteger);
    query.addField("BEZEICHNUNG", ftString, 64);
    query.addField("PREIS", ftCurrency);
    query.addField("NOTIZ", ftMemo);
    query.addField("DATUM", ftDateTime);
    query.open();
    std::unique_ptr<xml::Any> one = recordToXml(query, "ARTIKEL", 2);
    EXPECT_EQ(one->getTag(), "ARTIKEL");
    EXPECT_EQ(one->getAttribute("id"), "1");
    EXPECT_EQ(one->getAttribute("bezeichnung"), "Bier");
    // With precision 2 the value 3 gives "3.00", while the second row's exact 0 gives just "0".
    EXPECT_EQ(one->getAttribute("preis"), "3.00");
    // The first row's date has day part 0, so only its time is written; the second row's date
    // keeps its full text.
    EXPECT_EQ(one->getAttribute("datum"), "12:30:00");
    EXPECT_EQ(one->getAttribute("notiz"), "");
    ASSERT_EQ(one->getNumObjects(), 1u);
    xml::Element* memo = one->getElement(0u);
    EXPECT_EQ(memo->getTag(), "notiz");
    auto* text = dynamic_cast<xml::CData*>(memo->getElement(0u));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->getText(), "a <b>");

    std::unique_ptr<xml::Any> all = datasetToXml(query, "PARTY", "ARTIKEL", 2);
    // datasetToXml walks from the first record to the end, so the query is left at eof.
    EXPECT_TRUE(query.eof());
    ASSERT_EQ(all->getNumObjects(), 2u);
    xml::Element* second = all->getElement(1);
    EXPECT_EQ(second->getAttribute("preis"), "0");
    // A NULL string becomes an empty attribute.
    EXPECT_EQ(second->getAttribute("bezeichnung"), "");
    EXPECT_EQ(second->getAttribute("datum"), "15.12.2025 08:00:00");
}

TEST_F(ExportXml, NamesBecomeValidAndUnique) {
    exec("insert into PARTY (ID) values (1)");
    query.setSQL(
        "select ID, ID as \"Sum (ID)\", ID as \"sum_ID_\", ID as \"1st\", ID as \"Ärger\" from PARTY"_ansi);
    query.open();
    std::unique_ptr<xml::Any> one = recordToXml(query, "row", 2);
    ASSERT_EQ(one->getNumAttributes(), 5u);
    std::vector<std::string> names;
    for (unsigned i = 0; i < one->getNumAttributes(); ++i)
        names.push_back(one->getAttributeName(i).c_str());
    // "Sum (ID)" is lower-cased and its space and parentheses become "_", giving "sum__id_".
    // "sum_ID_" gives the different name "sum_id_". "1st" starts with a digit and so gets "_" in
    // front. The accented capital is lower-cased and kept, because such bytes count as name
    // letters.
    EXPECT_EQ(names, (std::vector<std::string>{"id", "sum__id_", "sum_id_", "_1st", "ärger"_ansi}));
}

TEST_F(ExportXml, AnEmptyDataSetGivesTheTableAlone) {
    query.setSQL("select * from PARTY");
    query.open();
    std::unique_ptr<xml::Any> all = datasetToXml(query, "data", "entry", 2);
    // With no rows, only the table element remains.
    EXPECT_EQ(all->getTag(), "data");
    EXPECT_EQ(all->getNumObjects(), 0u);
}

// The streamed document is the text of the tree, whatever the records hold.
TEST_F(ExportXml, WrittenRecordByRecordItIsTheTextOfTheTree) {
    exec("insert into PARTY values (1, 'Bier <&> \"x\"', 3, 'a ]]> b', '1899-12-30 12:30:00.000'), "
         "(2, NULL, 0, NULL, '2025-12-15 08:00:00.000'), "
         "(3, 'Wei\xC3\x9F \xC5\xBB \xE2\x82\xAC', 0.125, '', NULL)");
    // Each case is a query plus the fields it declares; cases without declared fields use the
    // query's own. The cases cover no rows, one column, rows without memos, all columns, memos
    // first and last, and 5000 generated rows whose text is larger than one piece.
    struct Case {
        const char* sql;
        std::vector<std::pair<const char*, FieldType>> fields;
    } cases[] = {
        {"select * from PARTY where ID > 9", {}},
        {"select ID from PARTY where ID = 1", {}},
        {"select ID, BEZEICHNUNG, PREIS, DATUM from PARTY where ID < 3 order by ID", {}},
        {"select * from PARTY order by ID", {}},
        {"select ID, NOTIZ from PARTY order by ID", {{"ID", ftInteger}, {"NOTIZ", ftMemo}}},
        {"select NOTIZ, ID, BEZEICHNUNG as B from PARTY order by ID",
         {{"NOTIZ", ftMemo}, {"ID", ftInteger}, {"B", ftMemo}}},
        // Far more text than one piece handed to the writer.
        {"with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000) "
         "select i as ID, 'Name <' || i || '>' as NAME, i * 0.5 as PREIS from n",
         {}},
    };
    for (const Case& c : cases) {
        Query rows;
        rows.setDatabaseName("testdb");
        rows.setSQL(c.sql);
        for (const auto& [name, type] : c.fields)
            rows.addField(name, type);
        rows.open();
        // Builds the tree's text with the same empty second argument that the streamed writer
        // passes to its prolog, so the two texts can be compared.
        const STRING tree = xml::makeXmlDocument(*datasetToXml(rows, "data", "entry", 2), "data", STRING());
        xml::MarkupBuffer streamed;
        EXPECT_TRUE(
            writeDatasetXml(rows, "data", "entry", 2, [&](const STRING& piece) { streamed.append(piece); }));
        EXPECT_EQ(std::string(streamed.text().c_str()), std::string(tree.c_str())) << c.sql;
        // The character set must match as well as the bytes.
        EXPECT_EQ(streamed.text().getCharSet(), tree.getCharSet()) << c.sql;
        EXPECT_TRUE(rows.eof());
    }

    query.setSQL("select * from PARTY order by ID");
    query.open();

    // stop is asked before each record and answers true the second time it is asked. So exactly
    // the first record is written, and the result is false.
    int looks = 0;
    xml::MarkupBuffer stopped;
    EXPECT_FALSE(writeDatasetXml(
        query, "data", "entry", 2, [&](const STRING& piece) { stopped.append(piece); },
        [&] { return ++looks == 2; }));
    const std::string text = stopped.text().c_str();
    EXPECT_NE(text.find("<entry id=\"1\""), std::string::npos) << text;
    // Nothing of the second record may appear once the writer has been stopped.
    EXPECT_EQ(text.find("<entry id=\"2\""), std::string::npos) << text;
}
