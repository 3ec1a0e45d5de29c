/*
 * Checks the calendar helpers, Date and DateTime arithmetic, the EU summer-time rule, the text
 * formats and the settable Clock against tables of hand-worked cases. Plain tests do not depend on
 * the zone. InZone tests switch TZ inside the test and rely on TearDown to restore TZ and the real
 * clock, so a Clock::set in one test cannot leak into the next. Second counts are taken from 1
 * January 1970 UTC. The Date and Time printers make failed comparisons readable.
 */
#include "core/datetime.h"

#include "core/errors.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace vesk {
// googletest finds this through argument-dependent lookup, so it must stay in namespace vesk; it
// prints a failing date as day.month.year.
void PrintTo(const Date& d, std::ostream* os) {
    *os << d.getDay() << '.' << d.getMonth() << '.' << d.getYear();
}
void PrintTo(const Time& t, std::ostream* os) {
    *os << t.getHour() << ':' << t.getMinute() << ':' << t.getSecond();
}
} // namespace vesk

using namespace vesk;

namespace {

// Wraps a second count in the clock's own time point type; the expectations below read at(0) as
// midnight on 1 January 1970.
Clock::TimePoint at(std::int64_t seconds) {
    return Clock::TimePoint(std::chrono::seconds(seconds));
}

// Runs each test in a named time zone and puts the process's zone and clock back afterwards.
class InZone : public ::testing::Test {
protected:
    // Puts TZ back to its value when the fixture was built, or unsets it if it was unset, and
    // calls tzset so the library rereads it. It then lets the Clock follow real time again.
    void TearDown() override {
        if (saved)
            setenv("TZ", saved->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        Clock::reset();
    }
    // tzset makes the new TZ take effect for the library's local-time conversions straight away.
    void useZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    static std::optional<std::string> currentZone() {
        const char* zone = std::getenv("TZ");
        return zone ? std::optional<std::string>(zone) : std::nullopt;
    }
    // Captured when the fixture object is built, before any test body changes TZ.
    std::optional<std::string> saved = currentZone();
};

} // namespace

// 1900 and 2100 are century years not divisible by 400, so February has 28 days. 2000 and 2400 are
// divisible by 400 and get 29. Months 0 and 13 give 0 rather than throwing.
TEST(Calendar, DaysInMonthFollowsLeapYears) {
    struct Case {
        int month, year, days;
    };
    const std::vector<Case> cases = {
        {2, 2000, 29}, {2, 2024, 29}, {2, 1900, 28},  {2, 2023, 28}, {2, 2100, 28}, {2, 2400, 29},
        {1, 2023, 31}, {4, 2023, 30}, {12, 2023, 31}, {13, 2024, 0}, {0, 2024, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(daysInMonth(c.month, c.year), c.days) << c.month << "/" << c.year;
}

// The leap day shifts every later day by one: 1 March is day 31 + 29 + 1 = 61 in 2024 but 60 in
// 2023. A month out of range gives 0.
TEST(Calendar, DayOfYearCountsLeapDayFromMarch) {
    struct Case {
        int day, month, year, number;
    };
    const std::vector<Case> cases = {
        {1, 3, 2024, 61},    {1, 3, 2023, 60},    {1, 1, 2023, 1},  {29, 2, 2024, 60},
        {31, 12, 2024, 366}, {31, 12, 2023, 365}, {1, 13, 2024, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dayOfYear(c.day, c.month, c.year), c.number) << c.day << "." << c.month << "." << c.year;
}

TEST(DateConstruction, RefusesDaysOutsideTheMonth) {
    struct Case {
        int day, month, year;
        const char* text;
    };
    const std::vector<Case> cases = {
        {31, 2, 2021, "Illegal Date: 31.2.2021"}, {29, 2, 2023, "Illegal Date: 29.2.2023"},
        {31, 4, 2024, "Illegal Date: 31.4.2024"}, {1, 13, 2024, "Illegal Date: 1.13.2024"},
        {1, 0, 2024, "Illegal Date: 1.0.2024"},   {0, 5, 2024, "Illegal Date: 0.5.2024"},
    };
    // An exception of any other type would escape the try and fail the test, so the loop also pins
    // the thrown class.
    for (const Case& c : cases) {
        try {
            Date(c.day, c.month, c.year);
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const IllegalDate& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
    // The leap day itself must be accepted, so the loop cannot pass merely by rejecting late
    // February days.
    EXPECT_EQ(Date(29, 2, 2024).getDay(), 29);
}

TEST(DateArithmetic, AddAndSubtractCrossMonthsAndYears) {
    struct Case {
        Date from;
        int days;
        Date to;
    };
    const std::vector<Case> cases = {
        {Date(31, 12, 2023), 1, Date(1, 1, 2024)},   {Date(28, 2, 2024), 2, Date(1, 3, 2024)},
        {Date(28, 2, 2023), 1, Date(1, 3, 2023)},    {Date(1, 1, 2023), 365, Date(1, 1, 2024)},
        {Date(1, 1, 2024), 366, Date(1, 1, 2025)},   {Date(15, 6, 2024), 0, Date(15, 6, 2024)},
        {Date(1, 3, 2024), -1, Date(29, 2, 2024)},   {Date(1, 3, 2023), -1, Date(28, 2, 2023)},
        {Date(1, 1, 2024), -1, Date(31, 12, 2023)},  {Date(1, 1, 2025), -366, Date(1, 1, 2024)},
        {Date(31, 3, 2024), -31, Date(29, 2, 2024)},
    };
    // Each case runs both ways, so subtractDays must accept negative counts and agree with
    // addDays. For example, 31.3.2024 moved back 31 days lands on 29.2.2024, the day before 1
    // March.
    for (const Case& c : cases) {
        Date added = c.from, subtracted = c.from;
        added.addDays(c.days);
        subtracted.subtractDays(-c.days);
        EXPECT_EQ(added, c.to) << "addDays " << c.days;
        EXPECT_EQ(subtracted, c.to) << "subtractDays " << -c.days;
    }
}

TEST(DateFromTime, CountsDaysFrom1970) {
    struct Case {
        std::int64_t seconds;
        Date date;
    };
    // 86399 is the last second of day 0. -1 must give 31.12.1969, so negative counts round down to
    // the earlier day rather than toward zero.
    const std::vector<Case> cases = {
        {0, Date(1, 1, 1970)},          {86399, Date(1, 1, 1970)},
        {94694400, Date(1, 1, 1973)},   {946684800, Date(1, 1, 2000)},
        {951782400, Date(29, 2, 2000)}, {1709251199, Date(29, 2, 2024)},
        {1709251200, Date(1, 3, 2024)}, {1735689599, Date(31, 12, 2024)},
        {-1, Date(31, 12, 1969)},       {-86400 * 365, Date(1, 1, 1969)},
    };
    for (const Case& c : cases) {
        // Starts from an unrelated date to show that setFromTime overwrites day, month and year.
        Date date(15, 6, 1999);
        date.setFromTime(c.seconds);
        EXPECT_EQ(date, c.date) << c.seconds;
    }
}

TEST(SummerTime, EuRuleByDateAlone) {
    struct Case {
        Date date;
        bool summer;
    };
    // Summer runs from the last Sunday of March to the last Sunday of October. Judged by date
    // alone, 31.3.2024 and 30.3.2025 already count as summer, while 27.10.2024 and 26.10.2025
    // already count as winter.
    const std::vector<Case> cases = {
        {Date(28, 2, 2024), false},
        {Date(24, 3, 2024), false},
        {Date(30, 3, 2024), false},
        {Date(31, 3, 2024), true},
        {Date(29, 3, 2025), false},
        {Date(30, 3, 2025), true},
        {Date(31, 3, 2025), true},
        {Date(1, 4, 2024), true},
        {Date(15, 7, 2024), true},
        {Date(30, 9, 2024), true},
        {Date(24, 10, 2023), true},
        {Date(24, 10, 2024), true},
        {Date(24, 10, 2025), true},
        {Date(26, 10, 2024), true},
        {Date(27, 10, 2024), false},
        {Date(31, 10, 2024), false},
        {Date(25, 10, 2025), true},
        {Date(26, 10, 2025), false},
        {Date(1, 11, 2024), false},
        {Date(31, 12, 2024), false},
        // Last Sundays falling on the 25th.
        {Date(25, 3, 2018), true},
        {Date(24, 10, 2026), true},
        {Date(25, 10, 2026), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isSummerTime(c.date), c.summer)
            << c.date.getDay() << "." << c.date.getMonth() << "." << c.date.getYear();
    }
}

TEST(DateTimeSeconds, SplitsAndRebuildsTheInstant) {
    struct Case {
        std::int64_t seconds;
        Date date;
        Time time;
    };
    // The expected fields are the UTC reading of each instant: 1734188018 is 14:53:38 here but
    // 15:53:38 in Berlin below. -1 borrows a whole day, giving 23:59:59 on 31.12.1969.
    const std::vector<Case> cases = {
        {0, Date(1, 1, 1970), Time(0, 0, 0)},
        {1734188018, Date(14, 12, 2024), Time(14, 53, 38)},
        {951868799, Date(29, 2, 2000), Time(23, 59, 59)},
        {-1, Date(31, 12, 1969), Time(23, 59, 59)},
    };
    for (const Case& c : cases) {
        DateTime when(c.seconds);
        EXPECT_EQ(when.getDate(), c.date) << c.seconds;
        EXPECT_EQ(when.getTime(), c.time) << c.seconds;
        EXPECT_EQ(when.secondsSince1970(), c.seconds);
    }
}

TEST(SubtractSeconds, MovesWholeMinutesAcrossDays) {
    struct Case {
        DateTime from;
        std::int64_t count;
        DateTime to;
    };
    // Only whole minutes move and the seconds field is kept: 59 seconds shifts nothing, and 90
    // seconds shifts one minute. Negative counts move forward, so -5400 takes 23:00:10 on
    // 31.12.2023 to 00:30:10 on 1.1.2024.
    const std::vector<Case> cases = {
        {{Date(1, 1, 2024), Time(0, 30, 0)}, 3600, {Date(31, 12, 2023), Time(23, 30, 0)}},
        {{Date(31, 12, 2023), Time(23, 0, 10)}, -5400, {Date(1, 1, 2024), Time(0, 30, 10)}},
        {{Date(1, 3, 2024), Time(0, 10, 0)}, 20 * 60, {Date(29, 2, 2024), Time(23, 50, 0)}},
        {{Date(10, 5, 2024), Time(12, 0, 30)}, 59, {Date(10, 5, 2024), Time(12, 0, 30)}},
        {{Date(10, 5, 2024), Time(12, 0, 30)}, 90, {Date(10, 5, 2024), Time(11, 59, 30)}},
        {{Date(10, 5, 2024), Time(12, 30, 0)}, -1800, {Date(10, 5, 2024), Time(13, 0, 0)}},
        {{Date(2, 1, 2024), Time(6, 0, 0)}, 2 * 86400, {Date(31, 12, 2023), Time(6, 0, 0)}},
        {{Date(30, 12, 2023), Time(20, 0, 0)}, -3 * 86400 - 5 * 3600, {Date(3, 1, 2024), Time(1, 0, 0)}},
    };
    for (const Case& c : cases) {
        DateTime moved = c.from;
        moved.subtractSeconds(c.count);
        EXPECT_EQ(moved.getDate(), c.to.getDate()) << c.count;
        EXPECT_EQ(moved.getTime(), c.to.getTime()) << c.count;
    }
}

TEST(Formatting, DateTimeAndTimestampTexts) {
    struct Case {
        DateTime when;
        std::int32_t offset;
        const char* text;
    };
    const DateTime feb{Date(5, 2, 2007), Time(3, 4, 5)};
    // formatTimestamp adds the offset to the wall time, then writes it as sign, hours and minutes.
    // -5400 moves 03:04:05 back to 01:34:05 and prints -0130, and 19800 seconds is five and a half
    // hours, +0530.
    const std::vector<Case> cases = {
        {feb, 0, "05 Feb 2007 03:04:05 +0000"},
        {feb, 3600, "05 Feb 2007 04:04:05 +0100"},
        {feb, 7200, "05 Feb 2007 05:04:05 +0200"},
        {feb, -5400, "05 Feb 2007 01:34:05 -0130"},
        {feb, 19800, "05 Feb 2007 08:34:05 +0530"},
        {{Date(31, 12, 2023), Time(23, 30, 0)}, 3600, "01 Jan 2024 00:30:00 +0100"},
        {{Date(1, 1, 2024), Time(2, 0, 9)}, -18000, "31 Dec 2023 21:00:09 -0500"},
    };
    EXPECT_STREQ(formatDateTime(feb).c_str(), "05 Feb 2007 03:04:05");
    EXPECT_STREQ(formatDateTime({Date(31, 12, 1999), Time(23, 59, 59)}).c_str(), "31 Dec 1999 23:59:59");
    for (const Case& c : cases)
        EXPECT_STREQ(formatTimestamp(c.when, c.offset).c_str(), c.text);
}

TEST_F(InZone, FileTimesTakeTheOffsetOfTheirDate) {
    useZone("Europe/Berlin");
    struct Case {
        Date date;
        std::int32_t offset;
    };
    // In Berlin the offset is 3600 in winter and 7200 in summer, and the change-over Sundays
    // follow isSummerTime's date-only answer.
    const std::vector<Case> cases = {
        {Date(14, 12, 2024), 3600},
        {Date(15, 7, 2024), 7200},
        {Date(31, 3, 2024), 7200},
        {Date(27, 10, 2024), 3600},
    };
    for (const Case& c : cases)
        EXPECT_EQ(getUtcOffset(c.date), c.offset) << c.date.getDay();
    // A DateTime built from seconds takes the same zone rule: the July instant gets 7200 and the
    // December one 3600.
    EXPECT_EQ(DateTime(1721044800).getOffset(), 7200);
    EXPECT_EQ(DateTime(1734188018).getOffset(), 3600);
}

// The HTTP Date text carries the offset in force at the instant written, in any season.
TEST_F(InZone, HttpDateTextUsesTheOffsetOfTheInstant) {
    struct Case {
        const char* zone;
        std::int64_t seconds;
        const char* text;
    };
    // Each text is UTC plus the zone's offset at that instant; for example, 12:00 UTC in July is
    // 14:00 in Berlin and 08:00 in New York.
    const std::vector<Case> cases = {
        {"Europe/Berlin", 1734188018, "14 Dec 2024 15:53:38 +0100"},
        {"Europe/Berlin", 1721044800, "15 Jul 2024 14:00:00 +0200"},
        {"America/New_York", 1734188018, "14 Dec 2024 09:53:38 -0500"},
        {"America/New_York", 1721044800, "15 Jul 2024 08:00:00 -0400"},
        {"Asia/Kolkata", 1721044800, "15 Jul 2024 17:30:00 +0530"},
        {"UTC", 1721044800, "15 Jul 2024 12:00:00 +0000"},
    };
    for (const Case& c : cases) {
        // The zone is switched before the clock is fixed and read, so currentUtcOffset sees the
        // zone of this row.
        useZone(c.zone);
        Clock::set(at(c.seconds));
        EXPECT_STREQ(formatTimestamp(Clock::now(), currentUtcOffset()).c_str(), c.text) << c.zone;
    }
}

TEST_F(InZone, ClockGivesTheSetInstant) {
    useZone("Europe/Berlin");
    Clock::set(at(1734188018));
    EXPECT_EQ(Clock::now().secondsSince1970(), 1734188018);
    EXPECT_EQ(Clock::now().getOffset(), 3600);

    // 14 Dec 2024 is day 45640 since 30 Dec 1899; 15:53:38 local is 57218 seconds into it.
    EXPECT_DOUBLE_EQ(Clock::nowDays(), 45640 + 57218.0 / 86400);
    // Berlin is one hour ahead in January, so the epoch reads 01:00:00.5 local time. That gives
    // 25569 whole days since 30 Dec 1899 plus 3600.5 seconds as a fraction of a day, with the half
    // second kept.
    Clock::set(at(0) + std::chrono::milliseconds(500));
    EXPECT_DOUBLE_EQ(Clock::nowDays(), 25569 + (3600 + 0.5) / 86400);

    Clock::reset();
    // After reset, now() reads the real clock again, which is far from 1970.
    EXPECT_NE(Clock::now().secondsSince1970(), 0);
}
