// The shipped reports on the till's demonstration data, on each engine, each
// compared with the same question asked of the data directly.

#include "apps/awrViewer/tests/viewerfixture.h"
#include "testsupport/db/engines.h"

#include "apps/kasse/tests/tillschema.h"
#include "apps/kasse/till/Tilldb.h"
#include "dbtools/schema/datascript.h"
#include "platform/db/datetext.h"
#include "platform/os/desktop.h"
#include "platform/ui/formats.h"
#include "platform/ui/qtext.h"

#include <QRegularExpression>
#include <QTimer>

#include "core/datetime.h"
#include "core/files.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <vector>

using namespace vesk;

using Rows = std::map<std::string, std::vector<std::string>>;

// The demonstration data counts back from the clock; the suite runs it at a
// moment just after midnight and at noon, where its last sales fall on other
// days: an engine with the moment, in minutes after midnight.
template <typename Engine, int minutes> struct At : Engine { static constexpr int moment = minutes; };
// OnEachEngineAt<m> is the type list for a typed suite: the SQLite and the Postgres engine, each
// carrying the moment m.
template <int minutes>
using OnEachEngineAt = ::testing::Types<At<engines::Sqlite, minutes>, At<engines::Postgres, minutes>>;

// Members of the base that depends on the template parameter (form, status, aliases, messages,
// temp) must be reached through this->, because plain names are not looked up in such a base.
template <typename EngineAt> class ShippedReportTest : public ViewerFixture<EngineTest<EngineAt>> {
protected:
    using Viewer = ViewerFixture<EngineTest<EngineAt>>;

    void SetUp() override {
        Viewer::SetUp();
        if (this->HasFatalFailure()) return;
        openTillTables(till, this->aliases.path("setup"));
        setenv("TEMP", this->temp().c_str(), 1);
        // The moment comes from the type, so each instantiation pins the clock to its own minute
        // of 15 May 2026 before the script runs.
        Clock::set(std::chrono::system_clock::from_time_t(localTime(EngineAt::moment)));
        vcl::runDataScript(vcl::DBconnector{"TESTDB", "", ""},
                           fromSystemName(VESK_SOURCE_DIR "/scripts/run-demo.sql"));
        // The extra years are inserted after the demonstration script and before any report, so
        // every test's reports and direct queries see both.
        addOldYears();
        // Anything the viewer hands to the desktop opener during the tests is dropped; TearDown
        // sets an empty opener back.
        os::setDesktopOpener([](const STRING&) {});
    }
    void TearDown() override {
        os::setDesktopOpener({});
        Clock::reset();
        till.close();
        Viewer::TearDown();
    }

    // Sales and bookings of the two years before, on both sides of each year's
    // end, with amounts finer than a cent as the till stored them before it
    // refused them: 3 × 2.675 is 8.024999999999999.
    static void addOldYears() {
        // 5 moments × 8 amounts × 3 accounts give 120 sales, with IDs 90001 to 90120.
        const double amounts[] = {2.675 * 3,        2.675,  3.335, 0.105, 1.20000000000005,
                                  9142.14999999999, -0.125, 0.004};
        // The moments fall in the last half hour of 2024, the first half hour of 2025, mid-2025,
        // the last minute of 2025 and the first instant of 2026.
        const char* const moments[] = {"2024-12-31 23:30:00", "2025-01-01 00:30:00", "2025-06-30 12:00:00",
                                       "2025-12-31 23:59:00", "2026-01-01 00:00:00"};
        int id = 90000;
        for (const char* moment : moments)
            for (const double amount : amounts)
                for (const int account : {4, 1, 2}) {
                    ++id;
                    // One query object carries all three inserts; each setSQL replaces the
                    // statement, and its parameters are set by name afterwards.
                    db::Query sale;
                    sale.setDatabaseName("testdb");
                    sale.setSQL(
                        "insert into VERKAUF (ID, DATUM, GESAMTPREIS, MITARBEITER, PARTYMODE, FERTIG) "
                        "values (:id, :datum, :total, :account, 0, 1)");
                    sale.paramByName("id").setAsInteger(id);
                    sale.paramByName("datum").setAsDateTime(db::textToDateTime(isoToGerman(moment)));
                    sale.paramByName("total").setAsFloat(amount);
                    sale.paramByName("account").setAsInteger(account);
                    sale.execSQL();
                    sale.setSQL("insert into VERKAUF_ARTIKEL (ID, VERKAUF, ARTIKEL, MENGE) "
                                "values (:line, :sale, :article, :pieces)");
                    sale.paramByName("line").setAsInteger(id);
                    sale.paramByName("sale").setAsInteger(id);
                    // Article 1 + id % 6 cycles through articles 1 to 6 and pieces 1 + id % 3
                    // through 1 to 3; id 90001 gives article 2 with 2 pieces.
                    sale.paramByName("article").setAsInteger(1 + id % 6);
                    sale.paramByName("pieces").setAsInteger(1 + id % 3);
                    sale.execSQL();
                    sale.setSQL("insert into BUCHUNG (ID, DATUM, SOLL_KONTO, HABEN_KONTO, BETRAG) "
                                "values (:id, :datum, :debit, 4, :amount)");
                    sale.paramByName("id").setAsInteger(id);
                    sale.paramByName("datum").setAsDateTime(db::textToDateTime(isoToGerman(moment)));
                    // The booking always credits account 4 and debits the sale's account, or
                    // account 3 when the sale's account is 4.
                    sale.paramByName("debit").setAsInteger(account == 4 ? 3 : account);
                    // Each booking carries a third of its sale's total, so its amount too has more
                    // than two decimals.
                    sale.paramByName("amount").setAsFloat(amount / 3);
                    sale.execSQL();
                }
    }
    // "2024-12-31 23:30:00" as "31.12.2024 23:30:00".
    static STRING isoToGerman(const std::string& iso) {
        // Takes fixed positions, so the input must be exactly "YYYY-MM-DD hh:mm:ss": day from
        // offset 8, month from 5, year from 0, and the space and time from 10 on are kept.
        return (iso.substr(8, 2) + "." + iso.substr(5, 2) + "." + iso.substr(0, 4) + iso.substr(10)).c_str();
    }

    // Cents of a sum as the reports round it: the value to 15 significant
    // digits, then half away from zero.
    static long long reportCents(double value) {
        char digits[64];
        const auto end =
            std::to_chars(digits, digits + sizeof digits, std::abs(value), std::chars_format::scientific, 14);
        const std::string text(digits, end.ptr);
        // Dropping the point gives the 15-digit mantissa, here 802500000000000, which is the
        // absolute value × 10^(14 − exponent).
        long long mantissa = std::stoll(text.substr(0, 1) + text.substr(2, 14));
        // Cents are the value × 100, so the mantissa must be divided by 10^(12 − exponent); shift
        // is the negative of that power, here -12.
        const int shift = std::stoi(text.substr(text.find('e') + 1)) - 12;
        long long cents = mantissa;
        if (shift >= 0) {
            for (int i = 0; i < shift; ++i)
                cents *= 10;
        } else if (shift < -18) {
            cents = 0;
        } else {
            long long divisor = 1;
            for (int i = 0; i < -shift; ++i)
                divisor *= 10;
            // Half away from zero on the absolute value: 802500000000000 / 10^12 is 802 with
            // remainder 5 × 10^11, twice which reaches the divisor, so 803.
            cents = mantissa / divisor + (mantissa % divisor * 2 >= divisor ? 1 : 0);
        }
        // The sign goes back on at the end, so -0.125 gives 13 and then -13.
        return value < 0 ? -cents : cents;
    }
    // Cents as the grid shows money: two decimals and a comma.
    static std::string centsText(long long cents) {
        const long long whole = std::llabs(cents);
        std::string places = std::to_string(whole % 100);
        if (places.size() < 2) places = "0" + places;
        // The cents are split into units and two padded places: -1305 gives "-13,05" and 5 gives
        // "0,05".
        return (cents < 0 ? "-" : "") + std::to_string(whole / 100) + "," + places;
    }

    // The rows of the export as its cells' texts, in order: the CSV without its
    // header, the XML's record elements by their attributes.
    std::vector<std::vector<std::string>> exportedRows(bool xml) {
        // A single-shot guard of 20 s ends the status dialog with Rejected if the export has not
        // finished; once fired, the timer is no longer active and the check after the click
        // reports it.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout,
                         [this] { this->status->QDialog::done(QDialog::Rejected); });
        guard.start(20000);
        if (xml)
            this->form->ButtonXMLexportClick();
        else
            this->form->ButtonCSVexportClick();
        EXPECT_TRUE(guard.isActive()) << "the export did not end";
        // Pending events are handled before the file is read.
        QCoreApplication::processEvents();
        // The file comes from the private folder, read in binary so the '\r' of a CRLF line stays
        // and is dropped below.
        std::ifstream in(std::string(privateFolderPath().c_str()) + (xml ? "/export.xml" : "/export.csv"),
                         std::ios::binary);
        std::stringstream whole;
        whole << in.rdbuf();
        std::vector<std::vector<std::string>> rows;
        std::string line;
        // Only the CSV has a header line to skip; in the XML, lines that are not records are
        // skipped instead.
        bool header = !xml;
        while (std::getline(whole, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (header) {
                header = false;
                continue;
            }
            std::vector<std::string> cells;
            if (xml) {
                // A record is a line starting with "<", the record name and a space; every
                // attribute value on it becomes a cell, in the order written.
                if (line.rfind("<" + std::string(this->form->recordName.c_str()) + " ", 0) != 0) continue;
                const QRegularExpression attribute("[A-Za-z_]+=\"([^\"]*)\"");
                for (auto it = attribute.globalMatch(QString::fromLatin1(line.c_str())); it.hasNext();)
                    cells.push_back(it.next().captured(1).toStdString());
            } else {
                std::string cell;
                bool quoted = false;
                for (size_t i = 0; i < line.size(); ++i) {
                    const char c = line[i];
                    // Inside quotes a doubled quote adds one quote character; a single quote
                    // toggles quoting, and commas split cells only outside quotes, so "a,""b""",3
                    // gives a,"b" and 3.
                    if (c == '"' && quoted && i + 1 < line.size() && line[i + 1] == '"') {
                        cell += c;
                        ++i;
                    } else if (c == '"') {
                        quoted = !quoted;
                    } else if (c == ',' && !quoted) {
                        cells.push_back(cell);
                        cell.clear();
                    } else {
                        cell += c;
                    }
                }
                // The last cell is pushed after the loop, so a line ending in a comma ends with an
                // empty cell.
                cells.push_back(cell);
            }
            rows.push_back(cells);
        }
        return rows;
    }

    // Each money cell of the grid, the CSV and the XML (columns counted from
    // 0, the first the grid's key) holds the expected cents exactly; the exports
    // write the rows in the grid's order.
    void expectMoneyToTheCent(const std::map<std::string, std::vector<long long>>& expected,
                              const std::vector<int>& columns) {
        const QAbstractItemModel& model = *this->form->DBGridMain->model();
        // Every expected row must be in the grid and no more, since each grid key is also looked
        // up exactly once below.
        ASSERT_EQ(static_cast<size_t>(model.rowCount()), expected.size());
        std::vector<std::vector<long long>> inOrder;
        for (int row = 0; row < model.rowCount(); ++row) {
            const std::string key = model.data(model.index(row, 0)).toString().toStdString();
            ASSERT_EQ(expected.count(key), 1u) << key;
            // inOrder holds the expected cents in the grid's row order, with entry i matching
            // columns[i]; the exports are then checked by position against it.
            inOrder.push_back(expected.at(key));
            for (size_t i = 0; i < columns.size(); ++i) {
                const long long cents = inOrder.back()[i];
                const std::string shown = model.data(model.index(row, columns[i])).toString().toStdString();
                // The noMoney mark expects an empty cell; any other value expects units, a comma
                // and two places.
                EXPECT_EQ(shown, cents == noMoney ? "" : centsText(cents)) << key;
            }
        }
        for (const bool xml : {false, true}) {
            SCOPED_TRACE(xml ? "XML" : "CSV");
            const std::vector<std::vector<std::string>> rows = exportedRows(xml);
            ASSERT_EQ(rows.size(), inOrder.size());
            for (size_t row = 0; row < rows.size(); ++row)
                for (size_t i = 0; i < columns.size(); ++i) {
                    const std::string& cell = rows[row].at(static_cast<size_t>(columns[i]));
                    const long long cents = inOrder[row][i];
                    // An empty cell: the CSV leaves it empty, the XML writes the float's 0.
                    if (cents == noMoney) {
                        EXPECT_EQ(cell, xml ? "0" : "");
                        continue;
                    }
                    // Read without the process locale, as the exports are written.
                    double value = 0;
                    // from_chars reads a point as the decimal separator whatever the locale; a
                    // cell it cannot parse leaves value at 0.
                    std::from_chars(cell.data(), cell.data() + cell.size(), value);
                    // Both checks are needed: 8.0251 gives 802.51, which rounds to 803 but lies
                    // 0.49 cents away and fails the second one.
                    EXPECT_EQ(std::llround(value * 100), cents) << cell;
                    EXPECT_NEAR(value * 100, static_cast<double>(cents), 1e-6) << cell;
                }
        }
    }
    // The smallest long long marks an empty money cell, since no sum in cents reaches it.
    static constexpr long long noMoney = std::numeric_limits<long long>::min();

    // The CSV and the XML hold the counts of that column as the grid shows them, row by row.
    void expectExportsAsShown(int column) {
        const QAbstractItemModel& model = *this->form->DBGridMain->model();
        for (const bool xml : {false, true}) {
            SCOPED_TRACE(xml ? "XML" : "CSV");
            const std::vector<std::vector<std::string>> rows = exportedRows(xml);
            // The grid and each export must have the same number of rows.
            ASSERT_EQ(rows.size(), static_cast<size_t>(model.rowCount()));
            for (int row = 0; row < model.rowCount(); ++row)
                EXPECT_EQ(rows[static_cast<size_t>(row)].at(static_cast<size_t>(column)),
                          model.data(model.index(row, column)).toString().toStdString());
        }
    }

    // 15 May 2026 at that many minutes after midnight, local time.
    static std::time_t localTime(int minutes) {
        std::tm day{};
        day.tm_year = 2026 - 1900;
        day.tm_mon = 4;
        day.tm_mday = 15;
        day.tm_min = minutes;
        day.tm_isdst = -1;
        return std::mktime(&day);
    }

    // Opens the shipped report; values go to its parameter rows in order, then it starts.
    void run(const char* file, const std::vector<std::string>& values = {}) {
        this->form = std::make_unique<TawrViewerForm>();
        this->status = std::make_unique<TStatusForm>();
        this->form->statusForm = this->status.get();
        ASSERT_TRUE(
            this->form->FormShow({"TESTDB", fromSystemName(VESK_SOURCE_DIR "/data/reports/") + file}));
        ASSERT_GE(this->form->paramEditor.size(), values.size());
        for (size_t i = 0; i < values.size(); ++i)
            this->form->paramEditor[i].setParameterValue(values[i].c_str());
        // The start button is pressed only for reports with parameter rows; the main query must be
        // active either way.
        if (!this->form->paramEditor.empty()) this->form->ButtonStartClick();
        ASSERT_TRUE(this->form->QueryMain.active());
        EXPECT_TRUE(this->messages.messages().empty());
    }

    // The grid's texts, each row by the text of its first column.
    Rows shownRows() const {
        Rows rows;
        const QAbstractItemModel& model = *this->form->DBGridMain->model();
        for (int row = 0; row < model.rowCount(); ++row) {
            std::vector<std::string> cells;
            for (int column = 1; column < model.columnCount(); ++column)
                cells.push_back(model.data(model.index(row, column)).toString().toStdString());
            // A later row with the same first-column text replaces an earlier one in the map.
            rows[model.data(model.index(row, 0)).toString().toStdString()] = cells;
        }
        return rows;
    }

    // Opens a fresh query on the "testdb" alias and returns every row's field values in query
    // order.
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
    static std::string text(const db::Value& v) {
        return v.isText() ? ui::toQString(v.text()).toStdString() : "";
    }
    static std::string day(double days) { return db::dateText(std::floor(days)).c_str(); }

    // The days with sales, first to last.
    static std::vector<double> saleDays() {
        std::vector<double> days;
        for (const auto& row : select("select DATUM from VERKAUF order by DATUM")) {
            // The integer part is the day; since rows come ordered by DATUM, equal days are
            // adjacent and only a change of day adds an entry.
            const double d = std::floor(db::valueAsDateTime(row[0]));
            if (days.empty() || days.back() != d) days.push_back(d);
        }
        return days;
    }

    // The till's tables, opened in SetUp and closed in TearDown.
    db::Database till;
};
// Declares the parameterised typed suite; its tests are named in REGISTER_TYPED_TEST_SUITE_P and
// run once for each type in an instantiation's list.
TYPED_TEST_SUITE_P(ShippedReportTest);

TYPED_TEST_P(ShippedReportTest, BestandShowsTheStockAsTheTillCountsIt) {
    ASSERT_NO_FATAL_FAILURE(this->run("Bestand.awr"));
    Rows expected;
    for (const auto& a : this->select("select ID, BEZEICHNUNG, GRUPPEN from ARTIKEL"))
        expected[this->text(a[1])] = {
            this->text(a[2]), std::to_string(articleStock(static_cast<int>(db::valueAsInteger(a[0]))))};
    EXPECT_EQ(this->shownRows(), expected);
    // Column 2 holds the stock, which both exports must write as the grid shows it.
    this->expectExportsAsShown(2);
}

TYPED_TEST_P(ShippedReportTest, KontostaendeShowsWhatTheTillCountsAndItsLimitsToTheCent) {
    ASSERT_NO_FATAL_FAILURE(this->run("Kontostaende.awr"));
    std::map<std::string, std::vector<long long>> expected;
    for (const auto& m : this->select("select ID, NAME, CODE, MAX_KREDIT from MITARBEITER")) {
        if (this->text(m[2]).size() <= 1) continue;
        const double limit = m[3].isNull() ? -1 : db::valueAsFloat(m[3]);
        expected[this->text(m[1])] = {
            this->reportCents(accountBalance(static_cast<int>(db::valueAsInteger(m[0])))),
            limit < 0 ? this->noMoney : this->reportCents(limit)};
    }
    ASSERT_EQ(expected.size(), 3u);
    this->expectMoneyToTheCent(expected, {1, 2});
}

TYPED_TEST_P(ShippedReportTest, RennerSumsTheArticlesSoldSinceTheMoment) {
    // The cut-off is midnight of the second day with sales; at() throws if there are fewer than
    // two.
    const double since = this->saleDays().at(1);
    const int atLeast = 3;
    ASSERT_NO_FATAL_FAILURE(
        this->run("Renner.awr", {db::dateTimeText(since).c_str(), std::to_string(atLeast)}));
    std::map<std::string, int64_t> sold;
    for (const auto& r :
         this->select("select a.BEZEICHNUNG, va.MENGE, v.DATUM from VERKAUF_ARTIKEL va "
                      "join ARTIKEL a on a.ID = va.ARTIKEL join VERKAUF v on v.ID = va.VERKAUF"))
        if (db::valueAsDateTime(r[2]) >= since) sold[this->text(r[0])] += db::valueAsInteger(r[1]);
    Rows expected;
    for (const auto& [name, pieces] : sold)
        if (pieces >= atLeast) expected[name] = {std::to_string(pieces)};
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(this->shownRows(), expected);
    // Column 1 holds the pieces sold.
    this->expectExportsAsShown(1);
}

TYPED_TEST_P(ShippedReportTest, UmsatzProTagTakesTheFirstAndLastDayInFull) {
    const std::vector<double> days = this->saleDays();
    ASSERT_GE(days.size(), 3u);
    // From the first day with sales to the next-to-last, so the last day must stay out of the
    // report.
    const double from = days.front(), to = days[days.size() - 2];
    ASSERT_NO_FATAL_FAILURE(this->run("Umsatz pro Tag.awr", {this->day(from), this->day(to)}));
    std::map<std::string, std::pair<double, double>> sums; // cash, on account
    for (const auto& s : this->select("select v.DATUM, v.GESAMTPREIS, m.CODE from VERKAUF v "
                                      "join MITARBEITER m on m.ID = v.MITARBEITER where v.FERTIG = 1")) {
        const double d = std::floor(db::valueAsDateTime(s[0]));
        if (d < from || d > to) continue;
        auto& [cash, account] = sums[this->day(d)];
        (this->text(s[2]).empty() ? cash : account) += db::valueAsFloat(s[1]);
    }
    std::map<std::string, std::vector<long long>> expected;
    for (const auto& [tag, amounts] : sums)
        expected[tag] = {this->reportCents(amounts.first), this->reportCents(amounts.second)};
    const QAbstractItemModel& model = *this->form->DBGridMain->model();
    // Row 0 of the grid is its first shown row, which must be the from day.
    EXPECT_EQ(model.data(model.index(0, 0)).toString().toStdString(), this->day(from));
    this->expectMoneyToTheCent(expected, {1, 2});
}

// Every TYPED_TEST_P of the suite must be named here before it can be instantiated.
REGISTER_TYPED_TEST_SUITE_P(ShippedReportTest, BestandShowsTheStockAsTheTillCountsIt,
                            KontostaendeShowsWhatTheTillCountsAndItsLimitsToTheCent,
                            RennerSumsTheArticlesSoldSinceTheMoment,
                            UmsatzProTagTakesTheFirstAndLastDayInFull);
// engines::Names supplies the test names; each instantiation runs all four tests on SQLite and on
// Postgres.
INSTANTIATE_TYPED_TEST_SUITE_P(AfterMidnight, ShippedReportTest, OnEachEngineAt<30>, engines::Names);
INSTANTIATE_TYPED_TEST_SUITE_P(AtNoon, ShippedReportTest, OnEachEngineAt<12 * 60>, engines::Names);
