// The year-end closing, on both engines.

#include "apps/kasse/till/tests/engines.h"

#include "apps/kasse/till/Abschluss.h"
#include "apps/kasse/till/Tilldb.h"
#include "core/charset.h"
#include "core/datetime.h"
#include "platform/db/datetext.h"
#include "platform/db/errors.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <numeric>
#include <string>
#include <vector>

using namespace vesk;

namespace {

double at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    // Midnight unless a time is given; encodeDayCount turns the parts into the day count that
    // every DATUM here is compared as.
    db::CivilTime parts;
    parts.year = year;
    parts.month = month;
    parts.day = day;
    parts.hour = hour;
    parts.minute = minute;
    parts.second = second;
    return db::encodeDayCount(parts);
}

// 15 June 2025, 12:00 UTC: the cut-off is 1 January 2024.
constexpr std::time_t runTime = 1749988800;
// The helpers below count a row as folded only when it lies strictly before this, so a row exactly
// on it is expected to stay.
const double cutOff = at(2024, 1, 1);

// A small deterministic generator of the rows.
class Dice {
public:
    int roll(int sides) {
        // A linear congruential step that wraps modulo 2^64 by unsigned arithmetic. The bits from
        // 33 up are reduced to 0..sides-1, and the fixed seed of 42 gives the same rows on every
        // run and on both engines.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>((state >> 33) % static_cast<std::uint64_t>(sides));
    }

private:
    std::uint64_t state = 42;
};

// Values bind to the parameters by position. db::DayCount values bind as date-times, and integers
// that are neither float nor text bind as large integers.
void run(const char* sql, std::initializer_list<db::Value> values) {
    db::Query query;
    query.setDatabaseName(tillDatabaseName);
    query.setSQL(sql);
    int i = 0;
    for (const db::Value& value : values) {
        db::Param& param = query.param(i++);
        if (value.isNull())
            param.clear();
        else if (value.isDateTime())
            param.setAsDateTime(value.dayCount());
        else if (value.isFloat())
            param.setAsFloat(value.real());
        else if (value.isText())
            param.setAsString(value.text());
        else
            param.setAsLargeInt(value.integer());
    }
    query.execSQL();
}

// Every row of the movement and master tables, as text.
std::string snapshot() {
    std::string text;
    for (const char* table : {"ARTIKEL", "MITARBEITER", "VERKAUF", "VERKAUF_ARTIKEL", "LIEFERUNG",
                              "LIEFERUNG_ARTIKEL", "BUCHUNG"}) {
        db::Query query;
        query.setDatabaseName(tillDatabaseName);
        query.setSQL(STRING("select * from ") + table + " order by ID");
        text += table;
        for (query.open(); !query.eof(); query.next()) {
            text += "\n";
            for (int f = 0; f < query.fieldCount(); ++f)
                text += std::string(query.field(f).asString().c_str()) + "|";
        }
        text += "\n";
    }
    return text;
}

} // namespace

// Any moment of 2025 gives 1 January 2024, and 29 February 2024 gives 1 January 2023.
TEST(YearEndRules, TheCutOffIsTheFirstOfJanuaryOfTheYearBefore) {
    const struct {
        double now;
        double cutOff;
    } cases[] = {
        {at(2025, 6, 15, 12), at(2024, 1, 1)},
        {at(2025, 1, 1), at(2024, 1, 1)},
        {at(2025, 12, 31, 23, 59, 59), at(2024, 1, 1)},
        {at(2024, 2, 29, 8), at(2023, 1, 1)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(closingCutOff(c.now), c.cutOff) << c.now;
    EXPECT_EQ(closingQuestion(at(2024, 1, 1)), "Löschen aller Datensätze bis 01.01.2024?"_ansi);
}

// Rounding, not truncation: 12.34 * 100 lies just below 1234 and still gives 1234, and 0.125 gives
// 13 both ways of the sign. 1e13 gives 10^15 cents, which fits in 64 bits.
TEST(YearEndRules, CentsAreRoundedHalfAwayFromZero) {
    const struct {
        double amount;
        std::int64_t cents;
    } cases[] = {
        {12.34, 1234}, // 12.34 * 100 is a little less than 1234
        {-12.34, -1234}, {0.125, 13}, {-0.125, -13}, {0.07, 7}, {1e13, 1000000000000000}, {0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cents(c.amount), c.cents) << c.amount;
}

TEST(YearEndRules, TheReportHasThreeLines) {
    ClosingCounts counts;
    counts.sales = 1234;
    counts.soldPieces = 4567;
    counts.deliveries = 12;
    counts.deliveredPieces = 600;
    counts.bookings = 89;
    EXPECT_EQ(closingReport(counts), "1234/4567 Verkäufe/Artikel gelöscht.\n"_ansi
                                     "12/600 Lieferungen/Artikel  gelöscht.\n"_ansi
                                     "89 Buchungen gelöscht."_ansi);
}

template <typename Engine> class YearEnd : public TillTest<Engine> {
protected:
    // generate() fills exactly these many articles and accounts; stocks() and balances() read ids
    // 1 to these counts.
    static constexpr int articles = 12;
    static constexpr int accounts = 8;

    void SetUp() override {
        TillTest<Engine>::SetUp();
        if (this->HasFatalFailure()) return;
        // closingCutOff of this clock is 1 January 2024, the cutOff used by the helpers below.
        Clock::set(std::chrono::system_clock::from_time_t(runTime));
    }
    void TearDown() override { TillTest<Engine>::TearDown(); }

    std::vector<int> stocks() {
        std::vector<int> all;
        for (int a = 1; a <= articles; ++a)
            all.push_back(articleStock(a));
        return all;
    }
    // In whole cents: the balances sum doubles, the closing whole cents.
    std::vector<std::int64_t> balances() {
        std::vector<std::int64_t> all;
        for (int m = 1; m <= accounts; ++m)
            all.push_back(std::llround(accountBalance(m) * 100));
        return all;
    }
    // As the balance sums them, amounts below a cent included.
    std::vector<double> exactBalances() {
        std::vector<double> all;
        for (int m = 1; m <= accounts; ++m)
            all.push_back(accountBalance(m));
        return all;
    }
    std::string value(const char* sql) { return scalar(tillDatabaseName, sql); }

    // Each line takes the next saleLine id, so line ids stay unique across sales. The counts
    // expected of the closing grow only for sales before the cut-off.
    void sale(int id, double when, int account, std::vector<std::pair<int, int>> lines, double total) {
        run("insert into VERKAUF (ID, DATUM, GESAMTPREIS, MITARBEITER, PARTYMODE, FERTIG) values (:a, :b, "
            ":c, :d, 0, 1)",
            {id, db::DayCount{when}, total, account});
        for (const auto& [article, pieces] : lines) {
            run("insert into VERKAUF_ARTIKEL (ID, VERKAUF, ARTIKEL, MENGE) values (:a, :b, :c, :d)",
                {++saleLine, id, article, pieces});
            if (when < cutOff) expected.soldPieces += pieces;
        }
        if (when < cutOff) ++expected.sales;
    }
    // Inventory lines may carry negative pieces, and deliveredPieces adds them with their sign.
    void delivery(int id, double day, std::vector<std::pair<int, int>> lines, bool inventory = false) {
        run("insert into LIEFERUNG (ID, DATUM, INVENTUR) values (:a, :b, :c)",
            {id, db::DayCount{day}, int(inventory)});
        for (const auto& [article, pieces] : lines) {
            run("insert into LIEFERUNG_ARTIKEL (ID, LIEFERUNG, ARTIKEL, MENGE) values (:a, :b, :c, :d)",
                {++deliveryLine, id, article, pieces});
            if (day < cutOff) expected.deliveredPieces += pieces;
        }
        if (day < cutOff) ++expected.deliveries;
    }
    void booking(int id, double when, int debit, int credit, double amount) {
        run("insert into BUCHUNG (ID, DATUM, SOLL_KONTO, HABEN_KONTO, BETRAG) values (:a, :b, :c, :d, :e)",
            {id, db::DayCount{when}, debit, credit, amount});
        if (when < cutOff) ++expected.bookings;
    }

    // Three years of a till, from January 2023 to the day before the run: the
    // ids of sales and bookings do not follow their dates. Articles 1 to 10
    // and accounts 1 to 7 take part at random; article 11 is only delivered
    // and 12 only sold before the cut-off, and the two bookings of account 8
    // before it cancel out.
    void generate() {
        // All rows go in one transaction that is committed at the end.
        this->till.startTransaction();
        Dice dice;
        // Articles 4 and 8 get a NULL BESTAND; 12 does not, because of "a < 11". The dice rolls
        // only for the branch taken, so that choice shifts every later roll.
        for (int a = 1; a <= articles; ++a)
            run("insert into ARTIKEL (ID, BEZEICHNUNG, BESTAND) values (:a, :b, :c)",
                {a, STRING("Artikel ") + char('A' + a),
                 a % 4 == 0 && a < 11 ? db::Value() : db::Value(dice.roll(200))});
        // Account 1 has a NULL code, the others "472" to "478". Accounts 3 and 6 have a NULL
        // KONTOSTAND, the rest -50.00 to 149.99.
        for (int m = 1; m <= accounts; ++m)
            run("insert into MITARBEITER (ID, CODE, NAME, KONTOSTAND) values (:a, :b, :c, :d)",
                {m, m == 1 ? db::Value() : db::Value(STRING("47") + char('0' + m)),
                 STRING("Konto ") + char('0' + m),
                 m % 3 == 0 ? db::Value() : db::Value((dice.roll(20000) - 5000) / 100.0)});

        // Sale s lies 2s days and up to 0.599 day after 10:00 on 1 January 2023. So sales 0 to 181
        // always fall before the cut-off, and the last, 878 days on, falls on 28 May 2025.
        const double first = at(2023, 1, 1, 10);
        const int saleCount = 440;
        std::vector<int> ids(saleCount);
        std::iota(ids.begin(), ids.end(), 1);
        // Shuffles the ids 1 to 440 with the dice, so a sale's id says nothing about its date.
        for (int i = saleCount - 1; i > 0; --i)
            std::swap(ids[i], ids[dice.roll(i + 1)]);
        for (int s = 0; s < saleCount; ++s) {
            std::vector<std::pair<int, int>> lines;
            int total = 0;
            // One to three lines of article 1 to 10 and 1 to 5 pieces, each at 0.50 to 4.49; the
            // total is summed in cents and divided by 100 only once.
            for (int l = 0, n = 1 + dice.roll(3); l < n; ++l) {
                lines.push_back({1 + dice.roll(10), 1 + dice.roll(5)});
                total += lines.back().second * (50 + dice.roll(400));
            }
            // Now and then a cancelled sale with a negative total.
            if (dice.roll(20) == 0) total = -total;
            sale(ids[s], first + s * 2 + dice.roll(600) / 1000.0, 1 + dice.roll(7), lines, total / 100.0);
        }
        // One minute before the cut-off, so folded, while sale 1002 lies exactly on it and stays.
        sale(1001, at(2023, 12, 31, 23, 59), 2, {{12, 3}}, 12.34);
        sale(1002, at(2024, 1, 1), 2, {{12, 1}}, 4.11);

        // A delivery every 22 days from midnight of 1 January 2023, so deliveries 0 to 16 (day
        // 352) come before the cut-off. Every seventh, from d = 3, is an inventory with -4 to 4
        // pieces, the others 24 pieces.
        for (int d = 0; d < 40; ++d) {
            std::vector<std::pair<int, int>> lines;
            for (int l = 0, n = 1 + dice.roll(3); l < n; ++l)
                lines.push_back({1 + dice.roll(10), d % 7 == 3 ? dice.roll(9) - 4 : 24});
            delivery(d + 1, std::floor(first) + d * 22, lines, d % 7 == 3);
        }
        // Article 11 gets 48 folded pieces here and 6 kept ones at the cut-off.
        delivery(101, at(2023, 12, 31), {{11, 48}});
        delivery(102, at(2024, 1, 1), {{11, 6}});

        // Ids run from 180 down to 1, against the dates. The credit 1 + (debit + k) % 7 with k of
        // 0 to 5 never equals the debit: debit 7 with k = 0 gives 1, and equality would need k =
        // 6.
        for (int b = 0; b < 180; ++b) {
            const int debit = 1 + dice.roll(7);
            booking(180 - b, first + b * 5 + dice.roll(900) / 1000.0, debit, 1 + (debit + dice.roll(6)) % 7,
                    (1 + dice.roll(5000)) / 100.0);
        }
        // Account 8 is debited 5.00 and then credited 5.00 before the cut-off, so folding leaves
        // its KONTOSTAND as it was. Booking 203 lies on the cut-off and stays.
        booking(201, at(2023, 6, 1, 12), 8, 3, 5.00);
        booking(202, at(2023, 12, 31, 23, 59, 59), 3, 8, 5.00);
        booking(203, at(2024, 1, 1), 8, 3, 0.10);
        this->till.commit();
    }

    // Runs the closing with a status recorder; stop ends it at that status.
    std::optional<ClosingCounts> close(int stepRows, int stopAt = 0) {
        // The recorder returns true to stop once the status count reaches stopAt; 0 is never
        // reached, because a status is recorded before the comparison.
        return closeYear(
            this->till, closingCutOff(Clock::nowDays()),
            [this, stopAt](const STRING& text, const STRING& detail) {
                statuses.push_back(std::string(text.c_str()) + " " + detail.c_str());
                return static_cast<int>(statuses.size()) == stopAt;
            },
            stepRows);
    }

    // Filled by sale(), delivery() and booking() as generate() runs, with the totals closeYear
    // must report.
    ClosingCounts expected;
    std::vector<std::string> statuses;
    int saleLine = 0;
    int deliveryLine = 0;
};
TYPED_TEST_SUITE(YearEnd, engines::All, engines::Names);

TYPED_TEST(YearEnd, ThreeYearsFoldIntoStockAndBalancesThatStayTheSame) {
    this->generate();
    // Stock and balance are derived from the movements, so they must come out the same after the
    // old movements are folded into BESTAND and KONTOSTAND.
    const std::vector<int> stockBefore = this->stocks();
    const std::vector<std::int64_t> balanceBefore = this->balances();
    const std::string onlyDelivered = this->value("select BESTAND from ARTIKEL where ID = 11");
    const std::string onlySold = this->value("select BESTAND from ARTIKEL where ID = 12");
    const std::string cancelledOut = this->value("select KONTOSTAND from MITARBEITER where ID = 8");
    const std::string keptSales = this->value("select count(*) from VERKAUF where DATUM >= '2024-01-01'");

    const std::optional<ClosingCounts> counts = this->close(50);
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->sales, this->expected.sales);
    EXPECT_EQ(counts->soldPieces, this->expected.soldPieces);
    EXPECT_EQ(counts->deliveries, this->expected.deliveries);
    EXPECT_EQ(counts->deliveredPieces, this->expected.deliveredPieces);
    EXPECT_EQ(counts->bookings, this->expected.bookings);
    // More than 150 sales make several steps of 50.
    EXPECT_GT(counts->sales, 150);

    EXPECT_EQ(this->stocks(), stockBefore);
    EXPECT_EQ(this->balances(), balanceBefore);
    // Nothing before the cut-off is left; what lies on it stays.
    for (const char* table : {"VERKAUF", "LIEFERUNG", "BUCHUNG"})
        EXPECT_EQ(
            this->value((STRING("select count(*) from ") + table + " where DATUM < '2024-01-01'").c_str()),
            "0")
            << table;
    EXPECT_EQ(this->value("select count(*) from VERKAUF where DATUM >= '2024-01-01'"), keptSales);
    EXPECT_EQ(this->value("select count(*) from VERKAUF where ID in (1001, 1002)"), "1");
    // Of the two sales around the cut-off, only 1002, which lies on it, is left.
    EXPECT_EQ(this->value("select ID from VERKAUF where ID in (1001, 1002)"), "1002");
    EXPECT_EQ(this->value("select ID from LIEFERUNG where ID in (101, 102)"), "102");
    EXPECT_EQ(this->value("select ID from BUCHUNG where ID in (201, 202, 203)"), "203");
    EXPECT_EQ(
        this->value("select count(*) from VERKAUF_ARTIKEL where VERKAUF not in (select ID from VERKAUF)"),
        "0");
    EXPECT_EQ(this->value(
                  "select count(*) from LIEFERUNG_ARTIKEL where LIEFERUNG not in (select ID from LIEFERUNG)"),
              "0");
    // Article 11's BESTAND takes the 48 pieces of delivery 101, and article 12's loses the 3 of
    // sale 1001.
    EXPECT_GT(std::stoi(this->value("select BESTAND from ARTIKEL where ID = 11")), std::stoi(onlyDelivered));
    EXPECT_LT(std::stoi(this->value("select BESTAND from ARTIKEL where ID = 12")), std::stoi(onlySold));
    // Folding 5.00 out and 5.00 in leaves the stored KONTOSTAND of account 8 unchanged.
    EXPECT_EQ(this->value("select KONTOSTAND from MITARBEITER where ID = 8"), cancelledOut);

    // The status after each step of 50 main rows, counts growing to the totals.
    ASSERT_FALSE(this->statuses.empty());
    EXPECT_EQ(this->statuses.front().rfind("Verkäufe 50/"_ansi, 0), 0u) << this->statuses.front();
    const auto last = [this](const char* text) {
        std::string found;
        for (const std::string& status : this->statuses)
            if (status.rfind(text, 0) == 0) found = status;
        return found;
    };
    EXPECT_EQ(last("Verkäufe"_ansi), "Verkäufe "_ansi + std::to_string(counts->sales) + "/" +
                                         std::to_string(counts->soldPieces) + " gelöscht."_ansi);
    EXPECT_EQ(last("Lieferungen"), "Lieferungen " + std::to_string(counts->deliveries) + "/" +
                                       std::to_string(counts->deliveredPieces) + " gelöscht."_ansi);
    EXPECT_EQ(last("Buchungen"), "Buchungen " + std::to_string(counts->bookings) + " gelöscht."_ansi);
    // One sales status per step of 50: 183 sales, for example, give 4.
    EXPECT_EQ(std::count_if(this->statuses.begin(), this->statuses.end(),
                            [](const std::string& s) { return s.rfind("Verkäufe"_ansi, 0) == 0; }),
              (counts->sales + 49) / 50);

    // A second run finds nothing left, and changes nothing.
    const std::string after = snapshot();
    this->statuses.clear();
    const std::optional<ClosingCounts> again = this->close(50);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->sales + again->deliveries + again->bookings + again->soldPieces, 0);
    // With nothing to fold, no step is reported.
    EXPECT_TRUE(this->statuses.empty());
    EXPECT_EQ(snapshot(), after);
}

// Rows stored before the till refused amounts finer than a cent: three at
// 2.675 are 8.024999999999999, and a closing that rounded each to the cent
// would move the balances it folds.
TYPED_TEST(YearEnd, AmountsFinerThanACentFoldAsTheBalanceAddsThem) {
    this->generate();
    // Each amount is booked for accounts 1 to 3: a folded sale, a folded booking to account 7, 6
    // or 5, and a sale to account 4 to 6 in spring 2024 that stays.
    const double subCent[] = {2.675 * 3, 3.335, 0.105, 1.20000000000005, -0.125, 9142.14999999999, 0.004};
    int id = 2000;
    for (const double amount : subCent)
        for (int account = 1; account <= 3; ++account) {
            id += 3;
            // id runs from 2003 to 2063, so id % 200 puts the folded rows between March and early
            // May 2023 and the kept sales in the same weeks of 2024.
            this->sale(id, at(2023, 3, 1) + id % 200, account, {{1 + id % 10, 1}}, amount);
            this->booking(id + 1, at(2023, 4, 1) + id % 200, account, 8 - account, amount);
            this->sale(id + 2, at(2024, 3, 1) + id % 200, account + 3, {{1 + id % 10, 2}}, amount);
        }
    const std::vector<int> stockBefore = this->stocks();
    const std::vector<double> before = this->exactBalances();
    const std::vector<std::int64_t> centsBefore = this->balances();

    ASSERT_TRUE(this->close(50));
    EXPECT_EQ(this->stocks(), stockBefore);
    // Both the whole cents and the exact sums within 1e-9 must hold, so the closing must add the
    // amounts as the balance does rather than round each one.
    EXPECT_EQ(this->balances(), centsBefore);
    const std::vector<double> after = this->exactBalances();
    for (int m = 0; m < this->accounts; ++m)
        EXPECT_NEAR(after[m], before[m], 1e-9) << "account " << m + 1;
    EXPECT_EQ(this->value("select count(*) from VERKAUF where DATUM < '2024-01-01'"), "0");
}

TYPED_TEST(YearEnd, AFailureOrAStopPartWayChangesNothing) {
    this->generate();
    const std::string before = snapshot();
    // The last update of the run fails: every delete and the stock are done by then.
    if (TypeParam::postgres) {
        exec(tillDatabaseName, "create function refuse() returns trigger language plpgsql as "
                               "$$ begin raise exception 'forced failure'; end $$");
        exec(tillDatabaseName, "create trigger refuse before update on MITARBEITER "
                               "for each row execute function refuse()");
    } else {
        exec(tillDatabaseName, "create trigger refuse before update on MITARBEITER "
                               "begin select raise(abort, 'forced failure'); end");
    }
    // The refused update comes at the end of the run; the unchanged snapshot shows that every
    // delete and stock change before it was undone too.
    EXPECT_THROW(this->close(50), db::DatabaseError);
    EXPECT_EQ(snapshot(), before);
    exec(tillDatabaseName,
         TypeParam::postgres ? "drop trigger refuse on MITARBEITER" : "drop trigger refuse");

    // Stopped among the sales, and among the bookings.
    for (int stopAt : {2, 6}) {
        this->statuses.clear();
        // A stopped run returns no counts and leaves the tables as they were.
        EXPECT_FALSE(this->close(50, stopAt)) << stopAt;
        EXPECT_EQ(snapshot(), before) << stopAt;
    }
    // Neither the failure nor a stop leaves a transaction open.
    EXPECT_FALSE(this->till.inTransaction());
}

TYPED_TEST(YearEnd, NothingBeforeTheCutOffChangesNothing) {
    // NULL BESTAND and KONTOSTAND are not turned into 0 when nothing is folded.
    exec(tillDatabaseName, "insert into ARTIKEL (ID, BEZEICHNUNG, BESTAND) values (1, 'Pils', NULL)");
    exec(tillDatabaseName, "insert into MITARBEITER (ID, NAME, KONTOSTAND) values (1, 'Kasse', NULL)");
    this->sale(1, at(2024, 1, 1), 1, {{1, 2}}, 3.5);
    const std::string before = snapshot();
    const std::optional<ClosingCounts> counts = this->close(50);
    ASSERT_TRUE(counts);
    EXPECT_EQ(closingReport(*counts), "0/0 Verkäufe/Artikel gelöscht.\n"_ansi
                                      "0/0 Lieferungen/Artikel  gelöscht.\n"_ansi
                                      "0 Buchungen gelöscht."_ansi);
    EXPECT_EQ(snapshot(), before);
}

// Older versions stored some dates as the day alone ('2024-01-01'), beside the
// full form of every date-time written now: a row of the cut-off day stays in
// either form, a row of the day before is folded in either form.
TYPED_TEST(YearEnd, BothStoredFormsOfADayMeetTheCutOff) {
    exec(tillDatabaseName, "insert into ARTIKEL (ID, BEZEICHNUNG, BESTAND) values (1, 'Pils', 10)");
    exec(tillDatabaseName,
         "insert into MITARBEITER (ID, NAME, KONTOSTAND) values (1, 'Kasse', 0), (2, 'Bank', 0)");
    const struct {
        const char* date;
        bool folded;
    } days[] = {{"2024-01-01", false},
                {"2024-01-01 00:00:00.000", false},
                {"2023-12-31", true},
                {"2023-12-31 00:00:00.000", true}};
    // Each day gets id 1 to 4 in every table: a sale of 1 piece, an inventory of 5 pieces and a
    // booking of 3 from account 1 to 2. The two earlier days fold into 2/2, 2/10 and 2.
    int id = 0;
    for (const auto& day : days) {
        ++id;
        // The date goes into the SQL as a literal, so the stored text is exactly this form, unlike
        // run(), which binds a date-time.
        const std::string when = std::string("'") + day.date + "'";
        exec(tillDatabaseName,
             ("insert into VERKAUF (ID, DATUM, GESAMTPREIS, MITARBEITER, PARTYMODE, FERTIG) "
              "values (" +
              std::to_string(id) + ", " + when + ", 2, 1, 0, 1)")
                 .c_str());
        exec(tillDatabaseName, ("insert into VERKAUF_ARTIKEL (ID, VERKAUF, ARTIKEL, MENGE) values (" +
                                std::to_string(id) + ", " + std::to_string(id) + ", 1, 1)")
                                   .c_str());
        exec(tillDatabaseName, ("insert into LIEFERUNG (ID, DATUM, INVENTUR) values (" + std::to_string(id) +
                                ", " + when + ", 1)")
                                   .c_str());
        exec(tillDatabaseName, ("insert into LIEFERUNG_ARTIKEL (ID, LIEFERUNG, ARTIKEL, MENGE) values (" +
                                std::to_string(id) + ", " + std::to_string(id) + ", 1, 5)")
                                   .c_str());
        exec(tillDatabaseName, ("insert into BUCHUNG (ID, DATUM, SOLL_KONTO, HABEN_KONTO, BETRAG) values (" +
                                std::to_string(id) + ", " + when + ", 1, 2, 3)")
                                   .c_str());
    }
    const int stockBefore = articleStock(1);
    const std::int64_t kasseBefore = std::llround(accountBalance(1) * 100);
    const std::optional<ClosingCounts> counts = this->close(50);
    ASSERT_TRUE(counts);
    EXPECT_EQ(closingReport(*counts), "2/2 Verkäufe/Artikel gelöscht.\n"_ansi
                                      "2/10 Lieferungen/Artikel  gelöscht.\n"_ansi
                                      "2 Buchungen gelöscht."_ansi);
    for (const char* table : {"VERKAUF", "VERKAUF_ARTIKEL", "LIEFERUNG", "LIEFERUNG_ARTIKEL", "BUCHUNG"})
        EXPECT_EQ(this->value((std::string("select count(*) from ") + table + " where ID > 2").c_str()) +
                      this->value((std::string("select count(*) from ") + table + " where ID <= 2").c_str()),
                  "02")
            << table;
    EXPECT_EQ(articleStock(1), stockBefore);
    EXPECT_EQ(std::llround(accountBalance(1) * 100), kasseBefore);
}
