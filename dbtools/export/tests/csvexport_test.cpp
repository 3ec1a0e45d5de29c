/*
 * Checks the CSV export against a fixture table ARTIKEL: header and per-type formatting, UTF-8
 * output, agreement with csvQuote, the error for an unknown type, stop, replacing the target, and
 * the read-ahead variants, whose CSV and XML files must equal what the same query gives once
 * opened. Files are read back whole through the fixture's read, and an empty result for the ".new"
 * name shows that nothing was left behind.
 */
#include "dbtools/export/csvexport.h"
#include "dbtools/export/xmlexport.h"

#include "core/errors.h"
#include "core/safefile.h"
#include "platform/db/query.h"

#include "core/charset.h"
#include "core/csv.h"
#include "testsupport/db/backend.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>

using namespace vesk;
using namespace vesk::db;

namespace {

// Handed to exportXMLWhileReading, it passes each piece on as its bytes, unchanged.
std::string bytesOf(const STRING& markup) {
    return std::string(markup.c_str(), markup.strlen());
}

class ExportCsv : public DbFolder {
protected:
    void SetUp() override {
        DbFolder::SetUp();
        // One column for each type the export maps, and DATEN as a BLOB for the type it refuses.
        exec("CREATE TABLE ARTIKEL (ID INTEGER, BEZEICHNUNG VARCHAR(255), PREIS FLOAT, DATUM TIMESTAMP, "
             "ANZAHL BIGINT, AKTIV INTEGER, DATEN BLOB)");
        query.setDatabaseName("testdb");
    }

    // The XML file of the opened query, written as the export of an open result writes it.
    std::string documentOf(DataSet& dataSet) {
        // commit puts the file in place before it is read back.
        ofstream out(path("opened.xml").c_str(), replaceThroughNewFile);
        writeDatasetXml(dataSet, "data", "entry", 2, [&](const STRING& piece) {
            out.write(piece.c_str(), static_cast<std::streamsize>(piece.strlen()));
        });
        out.commit();
        return *read("opened.xml");
    }

    // The query over ARTIKEL with the given persistent fields (name, type).
    void select(const char* columns, std::vector<std::pair<const char*, FieldType>> fields) {
        // order by ID fixes the row order, so whole files can be compared.
        query.setSQL(STRING("select ") + columns + " from ARTIKEL order by ID");
        // Persistent fields fix each field's type, such as ID as ftSmallint or PREIS as
        // ftCurrency; an empty list leaves the types to the query.
        for (auto& [name, type] : fields)
            query.addField(name, type);
        query.open();
    }

    std::string exported(CsvText text = CsvText::asStored) {
        // The query is passed as the DataSet to export.
        exportCSV(query, path("out.csv").c_str(), text);
        return *read("out.csv");
    }

    Query query;
};

} // namespace

TEST_F(ExportCsv, HeaderAndRecords) {
    exec("insert into ARTIKEL (ID, BEZEICHNUNG, PREIS) values (3, 'Bier', 2.5)");
    select("ID, BEZEICHNUNG, PREIS", {{"ID", ftInteger}, {"BEZEICHNUNG", ftString}, {"PREIS", ftCurrency}});
    // 2.5 as currency prints with six decimals, 2.500000, and the names are lower-cased.
    EXPECT_EQ(exported(), "id,bezeichnung,preis\r\n3,\"Bier\",2.500000\r\n");
    // The export walks the query to its end.
    EXPECT_TRUE(query.eof());
}

TEST_F(ExportCsv, ValuesByType) {
    // Row 1 holds a quote, an apostrophe (doubled for SQL), a backslash and a count above 32 bits;
    // row 2 holds nulls and a midnight time.
    exec("insert into ARTIKEL (ID, BEZEICHNUNG, PREIS, DATUM, ANZAHL, AKTIV) values "
         "(1, 'Say \"hi\" it''s a\\b', 0, '2025-12-15 13:45:07.000', 5000000000, 1), "
         "(2, NULL, NULL, '2025-12-15 00:00:00.000', -1, 0)");
    select("ID, BEZEICHNUNG, PREIS, DATUM, ANZAHL, AKTIV", {{"ID", ftSmallint},
                                                            {"BEZEICHNUNG", ftMemo},
                                                            {"PREIS", ftFloat},
                                                            {"DATUM", ftDateTime},
                                                            {"ANZAHL", ftLargeint},
                                                            {"AKTIV", ftBoolean}});
    // Quotes are doubled, and the apostrophe and backslash are escaped; null cells stay empty, and
    // the midnight date-time shows only its date.
    EXPECT_EQ(exported(), "id,bezeichnung,preis,datum,anzahl,aktiv\r\n"
                          "1,\"Say \"\"hi\"\" it\\'s a\\\\b\",0.000000,15.12.2025 13:45:07,5000000000,1\r\n"
                          "2,,,15.12.2025,-1,0\r\n");
    // The same column read as ftDate and as ftTime gives its two halves; midnight shows as
    // 00:00:00.
    Query times;
    times.setDatabaseName("testdb");
    times.setSQL("select DATUM as TAG, DATUM as ZEIT from ARTIKEL order by ID");
    times.addField("TAG", ftDate);
    times.addField("ZEIT", ftTime);
    times.open();
    exportCSV(times, path("times.csv").c_str(), CsvText::asStored);
    EXPECT_EQ(*read("times.csv"), "tag,zeit\r\n15.12.2025,13:45:07\r\n15.12.2025,00:00:00\r\n");
}

TEST_F(ExportCsv, TextsInUtf8OnRequest) {
    exec("insert into ARTIKEL (ID, BEZEICHNUNG) values (1, 'Müll')"_ansi);
    select("BEZEICHNUNG", {});
    // Only the utf8 export re-encodes the letter above 0x7F; asStored keeps the text as stored,
    // equal to the _ansi form of the expected line.
    EXPECT_EQ(exported(CsvText::utf8), "bezeichnung\r\n\"Müll\"\r\n");
    EXPECT_EQ(exported(CsvText::asStored), "bezeichnung\r\n\"Müll\"\r\n"_ansi);
}

// Texts written as the library's csvQuote (after encodeUTF8) gives them,
// whatever they hold and whichever way they are stored.
TEST_F(ExportCsv, TextsAreQuotedAsCsvQuoteDoes) {
    // A text with CR and LF, one made of escaped characters, texts with bytes above 0x7F, a
    // control character with a tab, and one of 300 characters.
    const std::string texts[] = {
        "a\r\nb\r", "\\'\"x\"\\",         "M\xC3\xBCll \xE2\x82\xAC", "\xC5\xBB \xE2\x82\xAC \xC3\xA9",
        "\x7F\t",   std::string(300, 'z')};
    Query insert;
    insert.setDatabaseName("testdb");
    insert.setSQL("insert into ARTIKEL (ID, BEZEICHNUNG) values (:id, :text)");
    std::string utf8 = "bezeichnung\n", stored = utf8;
    for (int i = 0; i < static_cast<int>(std::size(texts)); ++i) {
        const STRING text = textFromEngine(texts[i].data(), texts[i].size());
        insert.paramByName("id").setAsInteger(i);
        // The texts go in as parameters, so no SQL quoting touches them.
        insert.paramByName("text").setAsString(text);
        insert.execSQL();
        // The expected lines come from csvQuote on the same STRING, so both modes must match it
        // byte for byte.
        utf8 += std::string(csvQuote(encodeUTF8(text)).c_str()) + "\n";
        stored += std::string(csvQuote(text).c_str()) + "\n";
    }
    // The file is a text file: each line feed, also one in a text, reaches it as CR LF.
    auto onDisk = [](const std::string& text) {
        std::string bytes;
        for (char c : text)
            bytes += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return bytes;
    };
    select("BEZEICHNUNG", {});
    EXPECT_EQ(exported(CsvText::utf8), onDisk(utf8));
    EXPECT_EQ(exported(CsvText::asStored), onDisk(stored));
}

TEST_F(ExportCsv, UnknownTypeKeepsTheEarlierRecords) {
    exec("insert into ARTIKEL (ID) values (1), (2)");
    // Rows 1 and 2 have a null DATEN, which never reaches appendValue, so only row 3 fails.
    exec("insert into ARTIKEL (ID, DATEN) values (3, x'0102')");
    select("ID, DATEN", {});
    try {
        exported();
        FAIL() << "a blob was exported";
    } catch (const LibraryException& e) {
        EXPECT_STREQ(e.what(), "Unbekannter Typ");
    }
    // The two earlier records stay in the file, and no new file is left behind.
    EXPECT_EQ(*read("out.csv"), "id,daten\r\n1,\r\n2,\r\n");
    EXPECT_FALSE(read("out.csv.new"));
}

TEST_F(ExportCsv, StopEndsAfterTheRecordWritten) {
    exec("insert into ARTIKEL (ID) values (1), (2), (3)");
    select("ID", {});
    int calls = 0;
    // stop returns true at its first call, right after record 1.
    exportCSV(query, path("out.csv").c_str(), CsvText::asStored, [&](DataSet&) { return ++calls == 1; });
    EXPECT_EQ(*read("out.csv"), "id\r\n1\r\n");
    // stop is not asked again once it has ended the export.
    EXPECT_EQ(calls, 1);
}

TEST_F(ExportCsv, ReplacesTheTargetAndRefusesAnUnwritableOne) {
    // The old content is longer than the new one, so the result must keep no tail of it.
    std::ofstream(path("out.csv")) << "old content that is longer than the new one\n";
    exec("insert into ARTIKEL (ID) values (7)");
    select("ID", {});
    EXPECT_EQ(exported(), "id\r\n7\r\n");
    EXPECT_FALSE(read("out.csv.new"));
    try {
        // The directory does not exist, so opening fails with OpenWriteError, whose text names the
        // path.
        exportCSV(query, path("missing/out.csv").c_str(), CsvText::asStored);
        FAIL() << "reported success without a file";
    } catch (const OpenWriteError& e) {
        EXPECT_NE(std::string(e.what()).find("missing/out.csv"), std::string::npos) << e.what();
    }
}

// Written while the query reads its rows, the file is the one the opened query
// gives, also where a guessed column type settles only at the last row.
TEST_F(ExportCsv, WhileReadingWritesWhatTheOpenedQueryWrites) {
    exec("insert into ARTIKEL (ID, BEZEICHNUNG, PREIS, DATUM, ANZAHL, AKTIV) values "
         "(1, 'Say \"hi\" it''s', 1.5, '2025-12-15 13:45:07.000', 5000000000, 1), "
         "(2, 'Müll', NULL, NULL, -1, 0), (3, NULL, 2.25, '2025-12-15 00:00:00.000', NULL, NULL)"_ansi);
    const struct {
        const char* columns;
        std::string expected;
    } cases[] = {
        {"ID, BEZEICHNUNG, PREIS, DATUM, ANZAHL, AKTIV",
         "id,bezeichnung,preis,datum,anzahl,aktiv\r\n"
         "1,\"Say \"\"hi\"\" it\\'s\",1.500000,15.12.2025 13:45:07,5000000000,1\r\n"
         "2,\"Müll\",,,-1,0\r\n3,,2.250000,15.12.2025,,\r\n"},
        // NULL first, then integers: a string guess that settles as integers.
        {"case when ID = 1 then NULL else ID end as G", "g\r\n\r\n2\r\n3\r\n"},
        // Integers, then a real: floating point throughout.
        {"case when ID = 3 then 2.5 else ID end as G", "g\r\n1.000000\r\n2.000000\r\n2.500000\r\n"},
        // Text beside numbers stays text.
        {"case when ID = 1 then 'x' else ID end as G", "g\r\n\"x\"\r\n\"2\"\r\n\"3\"\r\n"},
    };
    for (const auto& c : cases) {
        query.setSQL(STRING("select ") + c.columns + " from ARTIKEL order by ID");
        // startAhead comes first, then the export reads the rows; the open() after it shows them
        // without reading again.
        query.startAhead();
        // utf8 is used in both exports, so the line with Müll compares equal either way.
        exportCSVWhileReading(query, path("ahead.csv").c_str(), CsvText::utf8);
        query.open();
        EXPECT_EQ(*read("ahead.csv"), c.expected) << c.columns;
        // The opened query must give the same expected text, so both paths write the same file.
        exportCSV(query, path("opened.csv").c_str(), CsvText::utf8);
        EXPECT_EQ(*read("opened.csv"), c.expected) << c.columns;
        EXPECT_FALSE(read("ahead.csv.new"));

        query.close();
        query.startAhead();
        // The XML read-ahead export reports every row written and must match documentOf for the
        // opened query.
        EXPECT_TRUE(exportXMLWhileReading(query, path("ahead.xml").c_str(), "data", "entry", 2, bytesOf));
        query.open();
        EXPECT_EQ(*read("ahead.xml"), documentOf(query)) << c.columns;
        EXPECT_FALSE(read("ahead.xml.new"));
    }
    // The document as the opened query gives it, once after the type settled.
    EXPECT_NE(read("ahead.xml")->find("<entry g=\"x\" />\r\n<entry g=\"2\" />"), std::string::npos);
}

// Stopped, the file keeps the rows written; the query still gets every row,
// read once: a row added after the reading is not among them.
TEST_F(ExportCsv, WhileReadingStopEndsTheFileNotTheRows) {
    exec("insert into ARTIKEL (ID) values (1), (2), (3)");
    const struct {
        const char* columns;
        std::string expected;
    } cases[] = {
        {"ID", "id\r\n1\r\n2\r\n"},
        {"case when ID = 1 then NULL else ID end as G", "g\r\n\r\n2\r\n"},
    };
    // The XML export, stopped with rows to follow, writes no file.
    const struct {
        // Stopping at 2 skips row 3, so the export returns false and writes no file; stopping at
        // 3, the last row, skips none and writes it.
        int stopAt;
        bool written;
    } xmlStops[] = {{2, false}, {3, true}};
    for (const auto& c : cases) {
        query.setSQL(STRING("select ") + c.columns + " from ARTIKEL order by ID");
        query.startAhead();
        int calls = 0;
        // stop is true at its second call: two rows go to the file, and all three are still read.
        exportCSVWhileReading(query, path("out.csv").c_str(), CsvText::asStored,
                              [&] { return ++calls == 2; });
        EXPECT_EQ(*read("out.csv"), c.expected) << c.columns;
        EXPECT_EQ(calls, 2);
        // A row added after the reading is not shown: open() gives the 3 rows read ahead.
        exec("insert into ARTIKEL (ID) values (4)");
        query.open();
        EXPECT_EQ(query.recordCount(), 3) << c.columns;
        query.close();
        exec("delete from ARTIKEL where ID = 4");

        for (const auto& x : xmlStops) {
            // The file is removed first, so whether it exists reflects this run alone.
            std::filesystem::remove(path("out.xml"));
            query.startAhead();
            calls = 0;
            EXPECT_EQ(exportXMLWhileReading(query, path("out.xml").c_str(), "data", "entry", 2, bytesOf,
                                            [&] { return ++calls == x.stopAt; }),
                      x.written);
            EXPECT_EQ(calls, x.stopAt);
            exec("insert into ARTIKEL (ID) values (4)");
            query.open();
            EXPECT_EQ(query.recordCount(), 3) << c.columns;
            EXPECT_EQ(read("out.xml").has_value(), x.written) << c.columns << x.stopAt;
            if (x.written) {
                EXPECT_EQ(*read("out.xml"), documentOf(query)) << c.columns;
            }
            EXPECT_FALSE(read("out.xml.new"));
            query.close();
            exec("delete from ARTIKEL where ID = 4");
        }
    }
}

TEST_F(ExportCsv, WhileReadingAnUnwritableFileReadsNothing) {
    // Both targets lie in a missing directory.
    const std::function<void()> exports[] = {
        [&] { exportCSVWhileReading(query, path("missing/out.csv").c_str(), CsvText::asStored); },
        [&] { exportXMLWhileReading(query, path("missing/out.xml").c_str(), "data", "entry", 2, bytesOf); },
    };
    exec("insert into ARTIKEL (ID) values (1)");
    query.setSQL("select ID from ARTIKEL");
    int count = 1;
    for (const auto& exportFile : exports) {
        query.startAhead();
        EXPECT_THROW(exportFile(), OpenWriteError);
        // The next opening runs the statement itself.
        exec("insert into ARTIKEL (ID) values (2)");
        query.open();
        // Nothing was read ahead, so each open sees the latest insert: 2 rows, then 3.
        EXPECT_EQ(query.recordCount(), ++count);
        query.close();
    }
}
