// The rules of a sale, entered as the entry field enters them, on both engines.
#include "apps/kasse/till/tests/engines.h"
#include "apps/kasse/till/tests/entryscenarios.h"
#include "apps/kasse/till/tests/tillrows.h"

#include "apps/kasse/till/Apperror.h"
#include "apps/kasse/till/Till.h"
#include "core/charset.h"
#include "platform/db/datetext.h"
#include "testsupport/clock.h"

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

using namespace vesk;
using namespace entry;

// Each test runs once for every engine in engines::All. The fixture keeps a Till with an open
// sale, records each refusal in the order it happens, and counts how often the sale's onRefused
// callback fires.
template <typename Engine> class SaleRules : public TillTest<Engine> {
protected:
    void SetUp() override {
        // A local noon, so that "an hour later" never meets a clock change or a new day.
        test::setClock(now);
        TillTest<Engine>::SetUp();
        // Returns here so that no rows are inserted into a database whose setup already failed.
        if (this->HasFatalFailure()) return;
        for (const char* statement : tillData)
            exec("testdb", statement);
        rules = std::make_unique<till::Till>(this->till);
        // BooksWhatIsEntered compares this count with the number of tooLate refusals a scenario
        // expects.
        rules->sale.onRefused = [this] { ++refusedTold; };
        rules->sale.open();
    }
    void TearDown() override {
        rules.reset();
        TillTest<Engine>::TearDown();
    }

    // Runs one scenario step. Bracketed words are commands, a "sql:" prefix runs the rest as a
    // statement, and any other text goes through enterText. A false result from enterText records
    // notFound, and an ApplicationError records its message, so the order of refusals follows the
    // steps.
    void step(const std::string& what) {
        till::Sale& sale = rules->sale;
        try {
            // Returns before the reset at the end, so the account mode reaches only the step that
            // follows.
            if (what == "[Konto]") {
                moving = true;
                return;
            }
            if (what == "[Party]") {
                sale.party = !sale.party;
            } else if (what == "[+61min]") {
                // 61 minutes is just past the hour in which saleIsOpen still counts an unfinished
                // sale as open.
                now += 61 * 60;
                test::setClock(now);
            } else if (what == "[new]") {
                sale.TableVerkauf.insert();
            } else if (what == "[open]") {
                sale.open();
            } else if (what == "[delete]") {
                sale.TableVerkaufArtikel.deleteRecord();
            } else if (what == "[complete]") {
                // Completes only an open sale with a positive total, so "[complete]" on an empty
                // or closed sale does nothing.
                if (sale.isOpen() && sale.total() > 0) sale.complete();
            } else if (what.rfind("sql:", 0) == 0) {
                // substr(4) drops the "sql:" prefix.
                exec("testdb", what.substr(4).c_str());
            } else if (!sale.enterText(what.c_str(), moving)) {
                refusals.push_back(notFound);
            }
        } catch (const ApplicationError& error) {
            refusals.push_back(error.what());
        }
        // Runs after every step except "[Konto]", including one whose error was caught, so an
        // account entry covers a single step.
        moving = false;
    }

    std::unique_ptr<till::Till> rules;
    std::vector<std::string> refusals;
    int refusedTold = 0;
    bool moving = false;
    // Local noon on 2024-05-01; BooksWhatIsEntered puts the clock back here before each scenario.
    std::time_t now = test::localInstant(2024, 5, 1, 12);
};
TYPED_TEST_SUITE(SaleRules, engines::All, engines::Names);

TYPED_TEST(SaleRules, BooksWhatIsEntered) {
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // Each scenario starts from empty sales and bookings, a noon clock and a fresh Till, so
        // neither the rows nor the clock advances of an earlier scenario carry over.
        exec("testdb", "delete from VERKAUF_ARTIKEL");
        exec("testdb", "delete from VERKAUF");
        exec("testdb", "delete from BUCHUNG");
        this->now = test::localInstant(2024, 5, 1, 12);
        test::setClock(this->now);
        this->rules = std::make_unique<till::Till>(this->till);
        this->rules->sale.onRefused = [this] { ++this->refusedTold; };
        this->rules->sale.open();
        this->refusals.clear();
        this->refusedTold = 0;
        for (const std::string& what : scenario.steps)
            this->step(what);
        EXPECT_EQ(salesText("testdb"), scenario.sales);
        EXPECT_EQ(this->refusals, scenario.refusals);
        // onRefused is expected to fire once for each tooLate refusal and for no other refusal.
        EXPECT_EQ(this->refusedTold, std::count(scenario.refusals.begin(), scenario.refusals.end(), tooLate));
    }
}

TYPED_TEST(SaleRules, LinesShowTheArticleWithThePriceOfTheSale) {
    till::Sale& sale = this->rules->sale;
    for (const auto& c : lineTexts) {
        sale.party = c.party;
        // Enters the code with the case's party flag, checks the shown article text, then
        // completes the sale before the next case sets its own flag.
        ASSERT_TRUE(sale.enterText(c.code, false));
        EXPECT_STREQ(sale.TableVerkaufArtikel.fieldByName("AT_BEZ").asString().c_str(), c.shown);
        sale.complete();
    }
    EXPECT_STREQ(sale.TableVerkauf.fieldByName("MA_BEZ").asString().c_str(), "Kasse");
}

TYPED_TEST(SaleRules, RecentSalesAreThoseOfTheLastTwelveHours) {
    till::Sale& sale = this->rules->sale;
    // Clock::nowDays counts in days, so 13/24.0 is 13 hours. Sale 1 is 13 hours old and sale 2 is
    // 11 hours old, so only sale 2 is inside the twelve-hour window.
    exec("testdb", STRING("insert into VERKAUF (ID, DATUM, GESAMTPREIS, MITARBEITER, FERTIG) values (1, '") +
                       db::isoText(Clock::nowDays() - 13 / 24.0).c_str() + "', 1, 3, 1), (2, '" +
                       db::isoText(Clock::nowDays() - 11 / 24.0).c_str() + "', 2, 3, 1)");
    sale.TableVerkauf.refresh();
    // Switches recent on, off and on again, so the filter is checked in both directions; the
    // current record stays on sale 2 each time.
    for (const auto& [recent, count] : {std::pair{true, 1}, {false, 2}, {true, 1}}) {
        sale.showRecent(recent);
        EXPECT_EQ(sale.TableVerkauf.recordCount(), count) << recent;
        EXPECT_EQ(sale.TableVerkauf.fieldByName("ID").asInteger(), 2) << "the newest sale is current";
    }
}

TYPED_TEST(SaleRules, RowsTellPartyAndOpenSales) {
    till::Sale& sale = this->rules->sale;
    const struct {
        int minutesAgo;
        bool party;
        bool done;
        bool open;
    } rows[] = {{120, false, false, false}, {110, true, false, false}, {50, false, true, false},
                {40, true, true, false},    {30, false, false, true},  {20, true, false, true}};
    // Rows are inserted oldest first with ids 1 to 6. Only the unfinished rows from 30 and 20
    // minutes ago are within the hour, so only they count as open; the party flag follows
    // PARTYMODE whether a row is done or not.
    int id = 0;
    for (const auto& row : rows)
        exec("testdb",
             STRING("insert into VERKAUF (ID, DATUM, GESAMTPREIS, MITARBEITER, PARTYMODE, FERTIG) values (") +
                 std::to_string(++id).c_str() + ", '" +
                 db::isoText(Clock::nowDays() - row.minutesAgo / (24.0 * 60)).c_str() + "', 1, 3, " +
                 (row.party ? "1" : "0") + ", " + (row.done ? "1" : "0") + ")");
    sale.TableVerkauf.refresh();
    // The same after the sales were closed and opened again, as a lost connection does.
    for (const bool reopened : {false, true}) {
        // Closing and opening again checks that rowIsParty and rowIsOpen do not rely on anything
        // kept from before the close.
        if (reopened) {
            sale.TableVerkauf.close();
            sale.TableVerkauf.open();
        }
        ASSERT_EQ(sale.TableVerkauf.rowCount(), 6);
        for (int row = 0; row < 6; ++row) {
            // Row i is compared with the i-th inserted row.
            EXPECT_EQ(sale.rowIsParty(row), rows[row].party) << row << (reopened ? " reopened" : "");
            EXPECT_EQ(sale.rowIsOpen(row), rows[row].open) << row << (reopened ? " reopened" : "");
        }
    }
}
