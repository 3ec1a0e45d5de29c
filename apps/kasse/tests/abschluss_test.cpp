// The year-end closing on the standard driver.
#include "platform/db/tests/sqlite_backend.h"

#include "apps/kasse/tests/abschluss.h"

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
    EXPECT_EQ(closingQuestion(at(2024, 1, 1)), "L\366schen aller Datens\344tze bis 01.01.2024?");
}

TEST(YearEndRules, CentsAreRoundedHalfAwayFromZero) {
    const struct {
        double amount;
        std::int64_t cents;
    } cases[] = {
        {12.34, 1234}, // 12.34 * 100 is a little less than 1234
        {-12.34, -1234},
        {0.125, 13},
        {-0.125, -13},
        {0.07, 7},
        {1e13, 1000000000000000},
        {0, 0},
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
    EXPECT_EQ(closingReport(counts), "1234/4567 Verk\344ufe/Artikel gel\366scht.\n"
                                     "12/600 Lieferungen/Artikel  gel\366scht.\n"
                                     "89 Buchungen gel\366scht.");
}
