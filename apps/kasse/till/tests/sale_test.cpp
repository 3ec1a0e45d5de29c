// The rules of a sale, entered as the entry field enters them, on both engines.
#include "apps/kasse/till/tests/engines.h"

#include "apps/kasse/till/Apperror.h"
#include "apps/kasse/till/Till.h"
#include "lib/core/tests/localclock.h"
#include "platform/db/datetext.h"
#include "core/charset.h"

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

using namespace vesk;

namespace {

// Articles with their codes (Sekt also has a code that reads as a quantity),
// Anna with limit 50 and balance 45, Bert without a limit, Kasse and Inventur.
const char* const tillData[] = {
    "insert into ARTIKEL (ID, BEZEICHNUNG, GRUPPEN, VERKAUFSPREIS, PARTYPREIS) values "
    "(1, 'Pils', 'Bier', 2, 1.5), (2, 'Cola', 'Alkoholfrei', 1.5, 0), (3, 'Wein', 'Wein', 5, 4), "
    "(4, 'Sekt', 'Wein', 12.5, NULL), (5, 'Wasser', 'Alkoholfrei', 1, NULL)",
    "insert into ARTIKEL_CODE (ID, CODE, ARTIKEL) values (1, '4001', 1), (2, '4002', 2), (3, '4003', 3), "
    "(4, '4004', 4), (5, '42', 4), (6, '4005', 5), (7, '4006', 5)",
    "insert into MITARBEITER (ID, CODE, NAME, KONTOSTAND, MAX_KREDIT) values "
    "(1, '20000001', 'Anna', 45, 50), (2, '20000002', 'Bert', 1000, NULL), (3, NULL, 'Kasse', NULL, NULL), "
    "(4, '1', 'Inventur', NULL, NULL)",
};

const std::string limitPassed = "Kreditrahmen überzogen"_ansi;
const std::string tooLate = "Nicht mehr möglich"_ansi;
const std::string notFound = "not found";

// Steps in brackets act on the sale: "[Konto]" moves the sale with the next
// code, "[Party]" switches party, "[new]" starts a sale, "[open]" opens the
// sale again, "[delete]" deletes the current line, "[complete]" completes an
// open sale with a total; "sql:" runs a statement elsewhere; any other step is entered.
struct Scenario {
    const char* name;
    std::vector<std::string> steps;
    const char* sales;
    std::vector<std::string> refusals = {};
};

const Scenario scenarios[] = {
    {"SameArticleTwiceIsOneLine", {"4001", "4001"}, "Kasse 4: Pilsx2"},
    {"AnotherArticleBetweenMakesSeparateLines", {"4001", "4002", "4001"}, "Kasse 5.5: Pilsx1 Colax1 Pilsx1"},
    {"QuantityAfterArticleAddsTheExtraPieces", {"4001", "5"}, "Kasse 10: Pilsx5"},
    {"CodeThatReadsAsAQuantitySetsTheQuantity", {"4004", "42"}, "Kasse 525: Sektx42"},
    {"UnknownCodeChangesNothing", {"4001", "999999"}, "Kasse 2: Pilsx1", {notFound}},
    {"QuantityWithoutLineIsIgnored", {"5", "20000002", "7"}, "Bert 0:"},
    {"MemberCodeFirstStartsTheMembersSale", {"20000002", "4004", "50"}, "Bert 625: Sektx50"},
    {"MemberCodeAfterArticlesStartsAnEmptySale", {"4001", "20000002"}, "Kasse 2: Pilsx1; Bert 0:"},
    {"NewSaleTakesTheMemberCodeEnteredNext", {"[new]", "20000002", "4001"}, "Bert 2: Pilsx1"},
    {"KontenwechselMovesTheSale", {"4001", "[Konto]", "20000002"}, "Bert 2: Pilsx1"},
    {"KontenwechselOnlyForTheNextCode",
     {"4001", "[Konto]", "4002", "20000002"},
     "Kasse 3.5: Pilsx1 Colax1; Bert 0:"},
    {"KontenwechselPastTheLimitIsRefused",
     {"4001", "5", "[Konto]", "20000001"},
     "Kasse 10: Pilsx5",
     {limitPassed}},
    {"MovedSaleKeepsToTheLimit",
     {"4001", "[Konto]", "20000001", "4001", "4005", "4001"},
     "Anna 5: Pilsx2 Wasserx1",
     {limitPassed}},
    {"LineReachingTheLimitPassesTheNextIsRefused",
     {"20000001", "4001", "4001", "4005", "4005"},
     "Anna 5: Pilsx2 Wasserx1",
     {limitPassed}},
    {"LimitCountsBookingsMadeMeanwhile",
     {"20000001", "4001",
      "sql:insert into BUCHUNG (ID, DATUM, SOLL_KONTO, HABEN_KONTO, BETRAG) "
      "values (1, '2024-01-01 00:00:00', 2, 1, 3)",
      "4001"},
     "Anna 2: Pilsx1",
     {limitPassed}},
    {"LimitCountsTheCurrentSaleOnce", {"20000001", "4001", "[open]", "4001"}, "Anna 4: Pilsx2"},
    {"NoLimitIsNeverRefused", {"20000002", "4004", "999", "4003", "999"}, "Bert 17482.5: Sektx999 Weinx999"},
    {"PartySaleTakesPartyPrices",
     {"[Party]", "4001", "4002", "4004"},
     "Kasse 15.5 party: Pilsx1 Colax1 Sektx1"},
    {"PartySaleMovedToMemberAtNormalPrices",
     {"[Party]", "4001", "4001", "4003", "4002", "[Konto]", "20000002"},
     "Bert 10.5: Pilsx2 Weinx1 Colax1"},
    {"OldSaleRefusesChangesNextArticleStartsNewSale",
     {"4001", "[+61min]", "5", "4002"},
     "Kasse 2: Pilsx1; Kasse 1.5: Colax1",
     {tooLate}},
    {"DeletedLineLeavesTheTotal", {"4001", "4002", "4004", "[delete]"}, "Kasse 3.5: Pilsx1 Colax1"},
    {"OldSaleKeepsItsLines", {"4001", "[+61min]", "[delete]"}, "Kasse 2: Pilsx1", {tooLate}},
    {"CompletedSaleTakesNoMoreLines",
     {"4004", "[complete]", "4004"},
     "Kasse 12.5 done: Sektx1; Kasse 12.5: Sektx1"},
    {"CompletingAnEmptySaleDoesNothing", {"20000002", "[complete]"}, "Bert 0:"},
};

} // namespace

template <typename Engine> class SaleRules : public TillTest<Engine> {
protected:
    void SetUp() override {
        // A local noon, so that "an hour later" never meets a clock change or a new day.
        test::setClock(now);
        TillTest<Engine>::SetUp();
        if (this->HasFatalFailure()) return;
        for (const char* statement : tillData)
            exec("testdb", statement);
        rules = std::make_unique<till::Till>(this->till);
        rules->sale.onRefused = [this] { ++refusedTold; };
        rules->sale.open();
    }
    void TearDown() override {
        rules.reset();
        TillTest<Engine>::TearDown();
    }

    void step(const std::string& what) {
        till::Sale& sale = rules->sale;
        try {
            if (what == "[Konto]") {
                moving = true;
                return;
            }
            if (what == "[Party]") {
                sale.party = !sale.party;
            } else if (what == "[+61min]") {
                now += 61 * 60;
                test::setClock(now);
            } else if (what == "[new]") {
                sale.TableVerkauf.insert();
            } else if (what == "[open]") {
                sale.open();
            } else if (what == "[delete]") {
                sale.TableVerkaufArtikel.deleteRecord();
            } else if (what == "[complete]") {
                if (sale.isOpen() && sale.total() > 0) sale.complete();
            } else if (what.rfind("sql:", 0) == 0) {
                exec("testdb", what.substr(4).c_str());
            } else if (!sale.enterText(what.c_str(), moving)) {
                refusals.push_back(notFound);
            }
        } catch (const ApplicationError& error) {
            refusals.push_back(error.what());
        }
        moving = false;
    }

    // Every sale in id order: account, total, marks and lines.
    static std::string sales() {
        db::Query sale;
        sale.setDatabaseName("testdb");
        sale.setSQL("select v.ID, m.NAME, v.GESAMTPREIS, v.PARTYMODE, v.FERTIG from VERKAUF v "
                    "join MITARBEITER m on m.ID = v.MITARBEITER order by v.ID");
        db::Query line;
        line.setDatabaseName("testdb");
        line.setSQL(
            "select a.BEZEICHNUNG, va.MENGE from VERKAUF_ARTIKEL va join ARTIKEL a on a.ID = va.ARTIKEL "
            "where va.VERKAUF = :sale order by va.ID");
        std::string text;
        for (sale.open(); !sale.eof(); sale.next()) {
            if (!text.empty()) text += "; ";
            text += std::string(sale.field(1).asString().c_str()) + " " + sale.field(2).asString().c_str();
            if (sale.field(3).asBoolean()) text += " party";
            if (sale.field(4).asBoolean()) text += " done";
            text += ":";
            line.paramByName("sale").setAsInteger(sale.field(0).asInteger());
            for (line.open(); !line.eof(); line.next())
                text += " " + std::string(line.field(0).asString().c_str()) + "x" +
                        line.field(1).asString().c_str();
            line.close();
        }
        return text;
    }

    std::unique_ptr<till::Till> rules;
    std::vector<std::string> refusals;
    int refusedTold = 0;
    bool moving = false;
    std::time_t now = test::localInstant(2024, 5, 1, 12);
};
TYPED_TEST_SUITE(SaleRules, engines::All, engines::Names);

TYPED_TEST(SaleRules, BooksWhatIsEntered) {
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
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
        EXPECT_EQ(this->sales(), scenario.sales);
        EXPECT_EQ(this->refusals, scenario.refusals);
        EXPECT_EQ(this->refusedTold, std::count(scenario.refusals.begin(), scenario.refusals.end(), tooLate));
    }
}

TYPED_TEST(SaleRules, LinesShowTheArticleWithThePriceOfTheSale) {
    till::Sale& sale = this->rules->sale;
    const struct {
        bool party;
        const char* code;
        const char* shown;
    } cases[] = {
        {false, "4001", "Pils (2.00)"},
        {true, "4001", "Pils (1.50)"},
        {true, "4002", "Cola (1.50)"},
        {true, "4004", "Sekt (12.50)"},
    };
    for (const auto& c : cases) {
        sale.party = c.party;
        ASSERT_TRUE(sale.enterText(c.code, false));
        EXPECT_STREQ(sale.TableVerkaufArtikel.fieldByName("AT_BEZ").asString().c_str(), c.shown);
        sale.complete();
    }
    EXPECT_STREQ(sale.TableVerkauf.fieldByName("MA_BEZ").asString().c_str(), "Kasse");
}

TYPED_TEST(SaleRules, RecentSalesAreThoseOfTheLastTwelveHours) {
    till::Sale& sale = this->rules->sale;
    exec("testdb", STRING("insert into VERKAUF (ID, DATUM, GESAMTPREIS, MITARBEITER, FERTIG) values (1, '") +
                       db::isoText(Clock::nowDays() - 13 / 24.0).c_str() + "', 1, 3, 1), (2, '" +
                       db::isoText(Clock::nowDays() - 11 / 24.0).c_str() + "', 2, 3, 1)");
    sale.TableVerkauf.refresh();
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
    int id = 0;
    for (const auto& row : rows)
        exec("testdb",
             STRING("insert into VERKAUF (ID, DATUM, GESAMTPREIS, MITARBEITER, PARTYMODE, FERTIG) values (") +
                 std::to_string(++id).c_str() + ", '" +
                 db::isoText(Clock::nowDays() - row.minutesAgo / (24.0 * 60)).c_str() + "', 1, 3, " +
                 (row.party ? "1" : "0") + ", " + (row.done ? "1" : "0") + ")");
    sale.TableVerkauf.refresh();
    ASSERT_EQ(sale.TableVerkauf.rowCount(), 6);
    for (int row = 0; row < 6; ++row) {
        EXPECT_EQ(sale.rowIsParty(row), rows[row].party) << row;
        EXPECT_EQ(sale.rowIsOpen(row), rows[row].open) << row;
    }
}
