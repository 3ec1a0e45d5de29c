// What a report's result shows in the grid and writes to CSV and XML, on each
// engine.

#include "apps/awrViewer/tests/viewerfixture.h"
#include "testsupport/db/engines.h"

#include "dbtools/export/csvexport.h"
#include "dbtools/export/xmlexport.h"

#include "core/errors.h"

#include <regex>
#include <sstream>
#include <vector>

using namespace vesk;

// Each engine in engines::All gets table T, whose X values are grouped by K, and table V, whose
// timestamps fall near day boundaries.
template <typename Engine> class ResultTest : public ViewerFixture<EngineTest<Engine>> {
protected:
    void SetUp() override {
        ViewerFixture<EngineTest<Engine>>::SetUp();
        if (this->HasFatalFailure()) return;
        exec("testdb", "create table T (K integer, X double precision)");
        // Grouped by K the rows give 3 groups: K=1 with X 0, K=2 with X 2.5 and 0, and K=3 with
        // only NULL.
        exec("testdb", "insert into T values (1, 0), (2, 2.5), (2, 0), (3, NULL)");
        exec("testdb", "create table V (DATUM timestamp)");
        // Two of the rows lie on the exact midnight at a day's edge, and one lies a second before
        // midnight, so day boundaries are tested both ways.
        exec("testdb", "insert into V values ('2026-12-13 23:59:59'), ('2026-12-14 00:00:00'), "
                       "('2026-12-14 10:00:00'), ('2026-12-15 23:30:00'), ('2026-12-16 00:00:00')");
    }

    // A parameter element for a report's params section. Label and name are the same, and the text
    // is put into the attributes without escaping.
    static std::string param(const std::string& name, const std::string& type, const std::string& value) {
        return "<param name='" + name + "' label='" + name + "' type='" + type + "' value='" + value + "'/>";
    }

    // The texts of the first column: as the grid shows them, as the CSV export
    // writes them and as the XML export's attributes hold them.
    struct Texts {
        std::vector<std::string> grid, csv, xml;
    };

    // The grid's first column is read through its item model. The CSV file is read from the
    // aliases folder, and the XML export's output is collected in memory.
    Texts shown() {
        Texts texts;
        QAbstractItemModel& model = *this->form->DBGridMain->model();
        for (int row = 0; row < model.rowCount(); ++row)
            texts.grid.push_back(model.data(model.index(row, 0)).toString().toStdString());

        const std::string csvPath = this->aliases.path("result.csv");
        exportCSV(this->form->QueryMain, csvPath.c_str(), CsvText::utf8, {});
        // The file is read in binary mode, so a CR of a CRLF line end stays in the line and must
        // be cut off with the comma.
        std::ifstream csv(csvPath, std::ios::binary);
        std::string line;
        // The first line is the header, not a row.
        std::getline(csv, line);
        while (std::getline(csv, line))
            texts.csv.push_back(line.substr(0, line.find_first_of(",\r")));

        std::string xml;
        writeDatasetXml(this->form->QueryMain, "data", "entry", 2,
                        [&](const STRING& part) { xml += part.c_str(); }, {});
        // Matches the first attribute of each entry element, which holds the first column's value.
        const std::regex attribute("<entry [a-z_]+=\"([^\"]*)\"");
        for (auto it = std::sregex_iterator(xml.begin(), xml.end(), attribute); it != std::sregex_iterator();
             ++it)
            texts.xml.push_back((*it)[1]);
        return texts;
    }
};
TYPED_TEST_SUITE(ResultTest, engines::All, engines::Names);

using Column = std::vector<std::string>;

// Each expression becomes column X of one row per K. The expected texts show that the grid uses a
// decimal comma, CSV writes six decimals and XML writes two.
TYPED_TEST(ResultTest, ExpressionColumnsKeepEveryValue) {
    struct Case {
        const char* expression;
        Column grid, csv, xml;
    } cases[] = {
        {"sum(case when X > 0 then X else 0 end)",
         {"0", "2,5", "0"},
         {"0.000000", "2.500000", "0.000000"},
         {"0", "2.50", "0"}},
        {"case when K = 2 then 6.6 else 0 end",
         {"0", "6,6", "0"},
         {"0.000000", "6.600000", "0.000000"},
         {"0", "6.60", "0"}},
        {"count(X)", {"1", "2", "0"}, {"1", "2", "0"}, {"1", "2", "0"}},
        {"avg(X)", {"0", "1,25", ""}, {"0.000000", "1.250000", ""}, {"0", "1.25", "0"}},
        {"coalesce(sum(X), 0)", {"0", "2,5", "0"}, {"0.000000", "2.500000", "0.000000"}, {"0", "2.50", "0"}},
        {"case when K &gt; 1 then K * 1.5 end",
         {"", "3", "4,5"},
         {"", "3.000000", "4.500000"},
         {"0", "3.00", "4.50"}},
        {"case when K &gt; 1 then K end", {"", "2", "3"}, {"", "2", "3"}, {"", "2", "3"}},
        {"case when K = 1 then 0.5 else K end",
         {"0,5", "2", "3"},
         {"0.500000", "2.000000", "3.000000"},
         {"0.50", "2.00", "3.00"}},
        // Half cents round away from zero in the XML, as the numbers read.
        {"case when K = 1 then 11711.345 else 9460.205 end",
         {"11711,345", "9460,205", "9460,205"},
         {"11711.345000", "9460.205000", "9460.205000"},
         {"11711.35", "9460.21", "9460.21"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        // The expression is put inside the report's XML. That is why the cases write > as &gt;.
        this->open(
            this->report("select " + std::string(c.expression) + " as X from T group by K order by K"));
        ASSERT_TRUE(this->form->QueryMain.active());
        const typename TestFixture::Texts texts = this->shown();
        EXPECT_EQ(texts.grid, c.grid);
        EXPECT_EQ(texts.csv, c.csv);
        EXPECT_EQ(texts.xml, c.xml);
        // Each case closes its window before the next one opens its own.
        this->form->close();
    }
}

TYPED_TEST(ResultTest, ATimeParameterShowsAndExportsAsATime) {
    this->open(this->report("select :t as T", this->param("t", "time", "13:45:10")));
    // A report with parameters runs only when Start is clicked.
    this->form->ButtonStartClick();
    ASSERT_TRUE(this->form->QueryMain.active());
    const typename TestFixture::Texts texts = this->shown();
    EXPECT_EQ(texts.grid, Column{"13:45:10"});
    EXPECT_EQ(texts.csv, Column{"13:45:10"});
    EXPECT_EQ(texts.xml, Column{"13:45:10"});
}

// A date parameter covers the whole day. For 14.12.2026 to 15.12.2026, "between" counts the three
// rows from 14 00:00 to 15 23:30.
TYPED_TEST(ResultTest, DateParametersTakeTheirDaysInFull) {
    struct Case {
        const char* condition;
        const char* von;
        const char* bis;
        const char* count;
    } cases[] = {
        {"date(DATUM) between :von and :bis", "14.12.2026", "15.12.2026", "3"},
        {"date(DATUM) between :von and :bis", "14.12.2026", "14.12.2026", "2"},
        {"date(DATUM) &gt;= :von and date(DATUM) &lt;= :bis", "13.12.2026", "16.12.2026", "5"},
        {"date(DATUM) = :von and :bis = :bis", "16.12.2026", "16.12.2026", "1"},
        {"DATUM &gt;= :von and DATUM &lt; :bis", "14.12.2026", "16.12.2026", "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.condition) + " " + c.von + " " + c.bis);
        this->open(this->report("select count(*) as N from V where " + std::string(c.condition),
                                this->param("von", "date", c.von) + this->param("bis", "date", c.bis)));
        this->form->ButtonStartClick();
        ASSERT_TRUE(this->form->QueryMain.active());
        EXPECT_STREQ(this->form->QueryMain.fieldByName("N").asString().c_str(), c.count);
        this->form->close();
    }
}

// A report is SQL from outside: it can only read. One that writes runs as any
// report does on opening, shows the engine's refusal and changes nothing.
TYPED_TEST(ResultTest, AReportThatWritesShowsTheRefusalAndChangesNothing) {
    // Sums up T as its row count and X total, 4 and 2.5 for the rows from SetUp, so any write to T
    // changes the text.
    const std::string rows = "select count(*) || ':' || coalesce(sum(X), 0) from T";
    const std::string before = scalar("testdb", rows.c_str());
    // Each engine words its refusal differently, and postgres chooses which text is expected.
    const char* const refusal =
        this->postgres ? "read-only transaction" : "attempt to write a readonly database";
    for (const char* sql : {"delete from T where K &lt;= 10", "update T set X = 1000000", "drop table T",
                            "insert into T values (9, 9)"}) {
        SCOPED_TRACE(sql);
        const size_t shown = this->messages.messages().size();
        this->open(this->report(sql));
        EXPECT_FALSE(this->form->QueryMain.active());
        // Exactly one new message per statement, and that message is the refusal.
        ASSERT_EQ(this->messages.messages().size(), shown + 1);
        EXPECT_NE(std::string(this->messages.messages().back().text.c_str()).find(refusal), std::string::npos)
            << this->messages.messages().back().text.c_str();
        this->form->close();
        EXPECT_EQ(scalar("testdb", rows.c_str()), before);
    }
}

// Bytes have no CSV form: the export fails with "Unbekannter Typ" (the dialog
// shows it, see the export tests), read from the grid's rows or while reading.
TYPED_TEST(ResultTest, ABinaryColumnEndsTheCsvExportWithUnknownType) {
    // The same three bytes, written as a bytea literal for PostgreSQL and a blob literal for
    // SQLite.
    this->open(this->report(this->postgres ? "select '\\x00ff10'::bytea as B, 1 as N"
                                           : "select x'00FF10' as B, 1 as N"));
    ASSERT_TRUE(this->form->QueryMain.active());
    const std::string path = this->aliases.path("result.csv");
    // First exports the open grid's rows, then exports through the while-reading path after the
    // query is closed and startAhead is called.
    for (bool whileReading : {false, true}) {
        SCOPED_TRACE(whileReading);
        try {
            if (whileReading) {
                this->form->QueryMain.close();
                this->form->QueryMain.startAhead();
                exportCSVWhileReading(this->form->QueryMain, path.c_str(), CsvText::utf8, {});
            } else {
                exportCSV(this->form->QueryMain, path.c_str(), CsvText::utf8, {});
            }
            // Reached only when the export returns without throwing.
            ADD_FAILURE() << "the export ended";
        } catch (const LibraryException& e) {
            EXPECT_STREQ(e.what(), "Unbekannter Typ");
        }
    }
}
