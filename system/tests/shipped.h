/*
 * Runs each shipped report through the viewer form on the till's demonstration data and checks the
 * grid against figures computed by querying the tables directly. SetUp opens the till tables,
 * points TEMP at the fixture's temporary folder, pins the clock to 15 May 2026 at the parameter's
 * minute and only then runs the demonstration script, so the script sees the pinned moment;
 * TearDown releases the clock and closes the tables. Each test calls run with the report file and
 * its parameter texts, then compares shownRows, keyed by the first column's text, with a Rows map
 * built from select and the till's own counting helpers.
 */
#pragma once
// The shipped reports on the till's demonstration data, on one engine, each
// compared with the same question asked of the data directly: include a
// backend header of the database layer's tests before this one.

#include "apps/awrViewer/tests/viewer.h"

#include "apps/kasse/till/Tilldb.h"
#include "apps/kasse/tests/tillschema.h"
#include "platform/db/datetext.h"
#include "platform/ui/formats.h"
#include "platform/ui/qtext.h"
#include "dbtools/schema/datascript.h"

#include "core/datetime.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <vector>

using namespace vesk;

using Rows = std::map<std::string, std::vector<std::string>>;

// The demonstration data counts back from the clock; the suite runs it at a
// moment just after midnight and at noon, where its last sales fall on other days.
class ShippedReportTest : public ViewerTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        // A fatal failure in the base setup leaves nothing to build on, so the rest is skipped;
        // googletest still calls TearDown afterwards.
        if (HasFatalFailure()) return;
        openTillTables(till, aliases.path("setup"));
        setenv("TEMP", temp().c_str(), 1);
        // The parameter is minutes after midnight, so 720 pins the clock to 15 May 2026 12:00
        // local time and 30 to 00:30.
        Clock::set(std::chrono::system_clock::from_time_t(localTime(GetParam())));
        // This has to follow Clock::set; run before it, the script would date the sales from the
        // real time and the expected days would differ from run to run.
        vcl::runDataScript(vcl::DBconnector{"TESTDB", "", ""}, VESK_SOURCE_DIR "/scripts/run-demo.sql");
    }
    void TearDown() override {
        // Undoes the pinned clock so later tests in the process see the real time again.
        Clock::reset();
        till.close();
        ViewerTest::TearDown();
    }

    // 15 May 2026 at that many minutes after midnight, local time.
    static std::time_t localTime(int minutes) {
        std::tm day{};
        day.tm_year = 2026 - 1900;
        // tm_mon counts from 0, so 4 is May.
        day.tm_mon = 4;
        day.tm_mday = 15;
        // mktime normalises a tm_min beyond 59: 720 minutes becomes 12:00 with tm_min 0.
        day.tm_min = minutes;
        // -1 lets mktime decide from the zone's rules whether daylight saving applies on that
        // date, so the result is local wall-clock time.
        day.tm_isdst = -1;
        return std::mktime(&day);
    }

    // Opens the shipped report; values go to its parameter rows in order, then it starts.
    void run(const char* file, const std::vector<std::string>& values = {}) {
        form = std::make_unique<TawrViewerForm>();
        status = std::make_unique<TStatusForm>();
        form->statusForm = status.get();
        ASSERT_TRUE(form->FormShow({"TESTDB", STRING(VESK_SOURCE_DIR "/data/reports/") + file}));
        // More values than parameter rows would index past paramEditor, so the assertion stops the
        // test first.
        ASSERT_GE(form->paramEditor.size(), values.size());
        for (size_t i = 0; i < values.size(); ++i)
            form->paramEditor[i].setParameterValue(values[i].c_str());
        // The start button is pressed only for reports with parameter rows; either way the main
        // query must be active afterwards.
        if (!form->paramEditor.empty()) form->ButtonStartClick();
        ASSERT_TRUE(form->QueryMain.active());
        // Any message shown while opening or running the report fails the test.
        EXPECT_TRUE(messages.messages().empty());
    }

    // The grid's texts, each row by the text of its first column.
    Rows shownRows() const {
        Rows rows;
        const QAbstractItemModel& model = *form->DBGridMain->model();
        for (int row = 0; row < model.rowCount(); ++row) {
            std::vector<std::string> cells;
            // Column 0 is the key and is left out of the cells; cells start at column 1.
            for (int column = 1; column < model.columnCount(); ++column)
                cells.push_back(model.data(model.index(row, column)).toString().toStdString());
            // A later grid row with the same first-column text replaces an earlier one, so the
            // comparison is complete only when keys are distinct.
            rows[model.data(model.index(row, 0)).toString().toStdString()] = cells;
        }
        return rows;
    }

    // Opens a fresh query on the "testdb" alias and returns every row's field values in the order
    // the query delivers them.
    static std::vector<std::vector<db::Value>> select(const char* sql) {
        db::Query query;
        query.setDatabaseName("testdb");
        query.setSQL(sql);
        query.open();
        std::vector<std::vector<db::Value>> rows;
        for (; !query.eof(); query.next()) {
            rows.emplace_back();
            for (int i = 0; i < query.fieldCount(); ++i)
                rows.back().push_back(query.field(i).value());
        }
        return rows;
    }

    // Text as the grid shows it.
    static std::string text(const db::Value& v) { return v.isText() ? ui::toQString(v.text()).toStdString() : ""; }
    // Formats an amount as ui::Format::number does for the grid's money cells.
    static std::string money(double amount) { return ui::Format::number(amount).c_str(); }
    // The fraction is dropped before formatting, so 3.2 and 3.75 give the same date text.
    static std::string day(double days) { return db::dateText(std::floor(days)).c_str(); }

    // The days with sales, first to last.
    static std::vector<double> saleDays() {
        std::vector<double> days;
        for (const auto& row : select("select DATUM from VERKAUF order by DATUM")) {
            // The integer part is the day; because rows come ordered by DATUM, equal days are
            // adjacent and comparing with the last pushed day drops the repeats.
            const double d = std::floor(db::valueAsDateTime(row[0]));
            if (days.empty() || days.back() != d) days.push_back(d);
        }
        return days;
    }

    // The till's tables, opened in SetUp and closed in TearDown.
    db::Database till;
};

TEST_P(ShippedReportTest, BestandShowsTheStockAsTheTillCountsIt) {
    ASSERT_NO_FATAL_FAILURE(run("Bestand.awr"));
    Rows expected;
    for (const auto& a : select("select ID, BEZEICHNUNG, GRUPPEN from ARTIKEL"))
        expected[text(a[1])] = {text(a[2]), std::to_string(articleStock(static_cast<int>(db::valueAsInteger(a[0]))))};
    EXPECT_EQ(shownRows(), expected);
}

TEST_P(ShippedReportTest, KontostaendeShowsWhatTheTillCountsAndItsLimits) {
    ASSERT_NO_FATAL_FAILURE(run("Kontostaende.awr"));
    Rows expected;
    for (const auto& m : select("select ID, NAME, CODE, MAX_KREDIT from MITARBEITER")) {
        // Members whose CODE has at most one character are not expected; a CODE that is not text
        // counts as empty and is skipped too.
        if (text(m[2]).size() <= 1) continue;
        // A null limit becomes -1, and any negative limit is expected as an empty cell.
        const double limit = m[3].isNull() ? -1 : db::valueAsFloat(m[3]);
        expected[text(m[1])] = {money(accountBalance(static_cast<int>(db::valueAsInteger(m[0])))),
                                limit < 0 ? "" : money(limit)};
    }
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_EQ(shownRows(), expected);
}

TEST_P(ShippedReportTest, RennerSumsTheArticlesSoldSinceTheMoment) {
    // The cut-off is midnight of the second day with sales, so the first day's sales fall outside;
    // at() throws if fewer than two days have sales.
    const double since = saleDays().at(1);
    const int atLeast = 3;
    ASSERT_NO_FATAL_FAILURE(run("Renner.awr", {db::dateTimeText(since).c_str(), std::to_string(atLeast)}));
    std::map<std::string, int64_t> sold;
    for (const auto& r : select("select a.BEZEICHNUNG, va.MENGE, v.DATUM from VERKAUF_ARTIKEL va "
                                "join ARTIKEL a on a.ID = va.ARTIKEL join VERKAUF v on v.ID = va.VERKAUF"))
        if (db::valueAsDateTime(r[2]) >= since) sold[text(r[0])] += db::valueAsInteger(r[1]);
    Rows expected;
    for (const auto& [name, pieces] : sold)
        if (pieces >= atLeast) expected[name] = {std::to_string(pieces)};
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(shownRows(), expected);
}

TEST_P(ShippedReportTest, UmsatzProTagTakesTheFirstAndLastDayInFull) {
    const std::vector<double> days = saleDays();
    ASSERT_GE(days.size(), 3u);
    // The range runs from the first day with sales to the next-to-last, so the last day must not
    // appear; three days are the least for that.
    const double from = days.front(), to = days[days.size() - 2];
    ASSERT_NO_FATAL_FAILURE(run("Umsatz pro Tag.awr", {day(from), day(to)}));
    std::map<std::string, std::pair<double, double>> sums; // cash, on account
    for (const auto& s : select("select v.DATUM, v.GESAMTPREIS, m.CODE from VERKAUF v "
                                "join MITARBEITER m on m.ID = v.MITARBEITER where v.FERTIG = 1")) {
        const double d = std::floor(db::valueAsDateTime(s[0]));
        // Whole days are compared, so every sale on the from and to days counts whatever its hour.
        if (d < from || d > to) continue;
        auto& [cash, account] = sums[day(d)];
        (text(s[2]).empty() ? cash : account) += db::valueAsFloat(s[1]);
    }
    const Rows shown = shownRows();
    ASSERT_EQ(shown.size(), sums.size());
    // shown is a std::map, so begin() is the smallest key in string order.
    EXPECT_EQ(shown.begin()->first, day(from));
    for (const auto& [tag, amounts] : sums) {
        SCOPED_TRACE(tag);
        ASSERT_EQ(shown.count(tag), 1u);
        const std::vector<std::string>& cells = shown.at(tag);
        // Cells are parsed back to numbers and compared within 1e-9 rather than as text.
        EXPECT_NEAR(ui::Format::toNumber(cells.at(0).c_str()), amounts.first, 1e-9);
        EXPECT_NEAR(ui::Format::toNumber(cells.at(1).c_str()), amounts.second, 1e-9);
    }
}

// Two moments, 30 and 720 minutes; the name generator labels any value under 60 AfterMidnight and
// the others AtNoon.
INSTANTIATE_TEST_SUITE_P(Moments, ShippedReportTest, ::testing::Values(30, 12 * 60),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param < 60 ? std::string("AfterMidnight") : std::string("AtNoon");
                         });
