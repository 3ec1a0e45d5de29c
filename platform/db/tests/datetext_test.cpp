/*
 * Checks the conversions between day counts and text. A count is whole days from 1899-12-30 plus
 * the fraction of a day, as the first cases show. Counts are written and read in the storage form
 * "YYYY-MM-DD hh:mm:ss.mmm" and in the display forms day.month.year and hh:mm:ss. Each test is its
 * own table of cases or run of expectations, with no state shared between them.
 */
#include "platform/db/datetext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vesk;
using namespace vesk::db;

TEST(DayCounts, IsoTextBothWays) {
    struct Case {
        double days;
        const char* iso;
    };
    std::vector<Case> cases = {
        {0, "1899-12-30 00:00:00.000"},
        {1, "1899-12-31 00:00:00.000"},
        {2, "1900-01-01 00:00:00.000"},
        {45641.5, "2024-12-15 12:00:00.000"},
        {36526.25, "2000-01-01 06:00:00.000"},
        {-1, "1899-12-29 00:00:00.000"},
        {45351 + (1.0 * 3600 + 2 * 60 + 3.004) / 86400, "2024-02-29 01:02:03.004"},
        {-693593, "0001-01-01 00:00:00.000"},
        {2958465 + (86399.999 / 86400), "9999-12-31 23:59:59.999"},
        {2958466, "10000-01-01 00:00:00.000"},
    };
    // Each case must print as its text, parse back, and print the same text again; 2958466 shows
    // that a year past 9999 is still printed and read.
    for (const Case& c : cases) {
        EXPECT_EQ(isoText(c.days), c.iso) << c.days;
        // -999 is none of the expected counts, so a parse that returns true without setting back
        // shows up as a wrong text.
        double back = -999;
        ASSERT_TRUE(parseIsoText(c.iso, std::string(c.iso).size(), back)) << c.iso;
        // The printed text is compared rather than the double, so a count such as 45351 plus 3.004
        // seconds need only come back to the same millisecond.
        EXPECT_EQ(isoText(back), c.iso);
    }
}

// Parsing accepts a date alone, a "T" or a space before the time, missing seconds, and more than
// three fractional digits, which print cut to milliseconds; a time alone lands on day 0. An
// impossible day, hour 24, trailing words or no date at all fail.
TEST(DayCounts, IsoTextForms) {
    struct Case {
        const char* text;
        bool ok;
        const char* iso;
    };
    std::vector<Case> cases = {
        {"2024-01-02", true, "2024-01-02 00:00:00.000"},
        {"2024-01-02T03:04", true, "2024-01-02 03:04:00.000"},
        {"2024-01-02 03:04:05.123456", true, "2024-01-02 03:04:05.123"},
        {"12:30:15", true, "1899-12-30 12:30:15.000"},
        {"2024-02-30", false, ""},
        {"2024-01-02 24:00", false, ""},
        {"2024-01-02 03:04:05 x", false, ""},
        {"Bier", false, ""},
    };
    for (const Case& c : cases) {
        double days = 0;
        EXPECT_EQ(parseIsoText(c.text, std::string(c.text).size(), days), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(isoText(days), c.iso) << c.text;
        }
    }
}

// A whole count prints as a date only, and 0.999999999 days, about 86399.9999 seconds, prints as
// 00:00:00 rather than 23:59:59.
TEST(DayCounts, DisplayTexts) {
    double noon = 45641.5;
    EXPECT_EQ(dateText(noon), "15.12.2024");
    EXPECT_EQ(timeText(noon), "12:00:00");
    EXPECT_EQ(dateTimeText(noon), "15.12.2024 12:00:00");
    EXPECT_EQ(dateTimeText(45641), "15.12.2024");
    EXPECT_EQ(timeText(0.999999999), "00:00:00");
}

// Display text is read with spaces around it, with a single-digit day, month or hour, and with or
// without seconds. Each bad text throws ConvertError with a message quoting it: empty text, a
// missing year, 31 February, a time run into the year, and hour 25.
TEST(DayCounts, ReadingDisplayTexts) {
    EXPECT_EQ(isoText(textToDateTime(" 3.1.2025 ")), "2025-01-03 00:00:00.000");
    EXPECT_EQ(isoText(textToDateTime("15.12.2025 9:05")), "2025-12-15 09:05:00.000");
    EXPECT_EQ(isoText(textToDateTime("15.12.2025 09:05:07")), "2025-12-15 09:05:07.000");
    EXPECT_EQ(isoText(textToTime("23:59:59")), "1899-12-30 23:59:59.000");
    for (const char* bad : {"", "15.12", "31.2.2025", "15.12.2025x", "15.12.202512:00", "15.12.2025 25:00"}) {
        try {
            textToDateTime(bad);
            ADD_FAILURE() << bad;
        } catch (const ConvertError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("'") + bad + "' is not a valid date and time");
        }
    }
}

// dateTimeText and writeDisplayText must agree: a fraction on day 0 prints the time alone, day 0
// at midnight prints its date, and day 1.5 prints both.
TEST(DayCounts, TimesOfDayReadAsTimesAndBack) {
    struct Case {
        double days;
        const char* dateTime;
    } cases[] = {
        {(13 * 3600 + 45 * 60 + 10) / 86400.0, "13:45:10"},
        {0.5, "12:00:00"},
        // Midnight of day 0 stays a date, as every midnight does.
        {0, "30.12.1899"},
        {1.5, "31.12.1899 12:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dateTime);
        EXPECT_EQ(dateTimeText(c.days), c.dateTime);
        // writeDisplayText fills the buffer and its result serves as the string's length; 32
        // characters hold "31.12.1899 12:00:00" with room to spare.
        char text[32];
        EXPECT_EQ(std::string(text, writeDisplayText(c.days, DisplayForm::dateTime, text)), c.dateTime);
    }
}

// isoDateText drops the time of day, so 45641.75 gives 2024-12-15, and a date alone parses back to
// the whole count 45641.
TEST(DayCounts, DayAloneInStorageForm) {
    EXPECT_EQ(isoDateText(45641.75), "2024-12-15");
    EXPECT_EQ(isoDateText(0), "1899-12-30");
    double back = 0;
    ASSERT_TRUE(parseIsoText("2024-12-15", 10, back));
    EXPECT_EQ(back, 45641);
}
