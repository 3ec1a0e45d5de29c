/*
 * Tests the text conversions of Format: day numbers shown as dates, times and date-times, numbers
 * shown plain and as euro amounts, and texts read back into day numbers and numbers. A date-time
 * is a day count with the time of day as its fraction, so 0 is 30.12.1899 at midnight and 0.5 is
 * noon. Texts that do not read must raise db::ConvertError, and the message for one of them is
 * checked word for word.
 */
#include "platform/ui/formats.h"

#include "core/charset.h"
#include "platform/db/datetext.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::ui;

namespace {

constexpr double newYear2025 = 45658; // 01.01.2025
// One second as a fraction of a day, 1/86400; the round trip below may be off by half of it.
constexpr double second = 1.0 / 86400;

} // namespace

TEST(Format, DatesAndTimes) {
    struct Case {
        double value;
        const char* date;
        const char* time;
        const char* dateTime;
    };
    const std::vector<Case> cases = {
        {0, "30.12.1899", "00:00:00", "30.12.1899"},
        {newYear2025, "01.01.2025", "00:00:00", "01.01.2025"},
        {newYear2025 + 0.5, "01.01.2025", "12:00:00", "01.01.2025 12:00:00"},
        {newYear2025 + 86399 * second, "01.01.2025", "23:59:59", "01.01.2025 23:59:59"},
        // A hair before midnight rounds to the next day's midnight, not to 24:00:00.
        {newYear2025 + 0.9999999999, "02.01.2025", "00:00:00", "02.01.2025"},
        {45351, "29.02.2024", "00:00:00", "29.02.2024"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(Format::date(c.value).c_str(), c.date) << c.value;
        EXPECT_STREQ(Format::time(c.value).c_str(), c.time) << c.value;
        EXPECT_STREQ(Format::dateTime(c.value).c_str(), c.dateTime) << c.value;
        // Reading the shown date-time back must give the value again to within half a second, so
        // showing whole seconds loses nothing more than rounding.
        EXPECT_NEAR(Format::toDateTime(Format::dateTime(c.value)), c.value, second / 2) << c.value;
    }
}

TEST(Format, NumbersAndMoney) {
    struct Case {
        double value;
        const char* number;
        const char* currency;
    };
    // The plain number has no thousands separator and shows only the digits it needs, while the
    // euro amount groups thousands with dots and rounds to two places: 1234567.891 gives
    // "1234567,891" and "1.234.567,89 €". Since 0.1 + 0.2 is not exactly 0.3 in binary, it checks
    // that the output is rounded.
    const std::vector<Case> cases = {
        {0, "0", "0,00 €"_ansi},
        {3, "3", "3,00 €"_ansi},
        {1234.5, "1234,5", "1.234,50 €"_ansi},
        {-0.25, "-0,25", "-0,25 €"_ansi},
        {1234567.891, "1234567,891", "1.234.567,89 €"_ansi},
        {0.1 + 0.2, "0,3", "0,30 €"_ansi},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(Format::number(c.value).c_str(), c.number) << c.value;
        EXPECT_STREQ(Format::currency(c.value).c_str(), c.currency) << c.value;
    }
}

TEST(Format, ReadingTexts) {
    EXPECT_EQ(Format::toDate("1.5.2024"), 45413);
    EXPECT_EQ(Format::toDate(" 01.01.2025 "), newYear2025);
    EXPECT_EQ(Format::toDateTime("01.01.2025 12:00"), newYear2025 + 0.5);
    EXPECT_EQ(Format::toDateTime("01.01.2025"), newYear2025);
    EXPECT_DOUBLE_EQ(Format::toTime("23:59:59"), 86399 * second);
    EXPECT_EQ(Format::toNumber("1234,5"), 1234.5);
    EXPECT_EQ(Format::toNumber(" -0,25 "), -0.25);
    // A decimal comma may be followed by an exponent: "1,5E3" reads as 1500.
    EXPECT_EQ(Format::toNumber("1,5E3"), 1500);
}

TEST(Format, TextsThatDoNotReadRaiseConvertError) {
    struct Case {
        double (*read)(const STRING&);
        const char* text;
    };
    // A date with a time is no date for toDate, a time alone is no date-time, and a dot is never
    // read as the decimal sign or as a thousands separator by toNumber.
    const std::vector<Case> cases = {
        {Format::toDate, ""},           {Format::toDate, "31.02.2024"},
        {Format::toDate, "01.13.2024"}, {Format::toDate, "1.1.2024 12:00"},
        {Format::toDate, "1.1.2024 x"}, {Format::toTime, "24:00"},
        {Format::toTime, "12:60"},      {Format::toTime, "12"},
        {Format::toDateTime, "12:00"},  {Format::toDateTime, "01.01.2025 25:00"},
        {Format::toNumber, ""},         {Format::toNumber, "1.5"},
        {Format::toNumber, "1.234,5"},  {Format::toNumber, "1,5x"},
        {Format::toNumber, ","},
    };
    for (const Case& c : cases)
        EXPECT_THROW(c.read(c.text), db::ConvertError) << c.text;
    try {
        Format::toNumber("abc");
        ADD_FAILURE();
    } catch (const db::ConvertError& error) {
        EXPECT_STREQ(error.what(), "'abc' is not a valid floating point value");
    }
}
