#pragma once
// Calendar dates, times of day and universal date-times with their offset to
// local time, and the one clock that every "now" is read from.

#include "core/strings.h"

#include <chrono>
#include <cstdint>

namespace vesk {

// Leap years are divisible by 4, and not by 100 unless by 400.
struct GregorianTrait {
    static bool isLeapYear(int year);
    static int daysInYear(int year);
    // 0 for a month outside 1 to 12.
    static int daysInMonth(int month, int year);
    // 1 January is 1; 0 for a month outside 1 to 12.
    static int dayOfYear(int day, int month, int year);
};

inline int daysInMonth(int month, int year) {
    return GregorianTrait::daysInMonth(month, year);
}
inline int dayOfYear(int day, int month, int year) {
    return GregorianTrait::dayOfYear(day, month, year);
}

template <typename Calendar> class BasicDate {
public:
    // 1 January 1970.
    BasicDate() = default;
    // Raises IllegalDate when the day is not within the month of that year.
    BasicDate(int day, int month, int year);

    int getDay() const { return day; }
    int getMonth() const { return month; }
    int getYear() const { return year; }

    void addDays(int n);
    void subtractDays(int n);
    // The date of an instant given in seconds since 1 January 1970 00:00 universal time.
    void setFromTime(std::int64_t seconds);

    bool operator==(const BasicDate&) const = default;

private:
    std::uint8_t month = 1;
    std::uint8_t day = 1;
    std::int16_t year = 1970;
};

extern template class BasicDate<GregorianTrait>;
using Date = BasicDate<GregorianTrait>;

class Time {
public:
    Time() = default;
    Time(int hour, int minute, int second)
        : hour(static_cast<std::uint8_t>(hour)), minute(static_cast<std::uint8_t>(minute)),
          second(static_cast<std::uint8_t>(second)) {}

    int getHour() const { return hour; }
    int getMinute() const { return minute; }
    int getSecond() const { return second; }

    bool operator==(const Time&) const = default;

private:
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
};

// Date and time of day in universal time, with what local time adds to it.
class DateTime {
public:
    // 1 January 1970 00:00:00, offset 0.
    DateTime() = default;
    DateTime(const Date& date, const Time& time, std::int32_t offset = 0)
        : date(date), time(time), offset(offset) {}
    // An instant in seconds since 1970; the offset is that of its date (getUtcOffset).
    explicit DateTime(std::int64_t seconds);

    const Date& getDate() const { return date; }
    const Time& getTime() const { return time; }
    std::int32_t getOffset() const { return offset; }

    // Seconds since 1 January 1970 00:00 universal time; the offset takes no part.
    std::int64_t secondsSince1970() const;

    // Moves back by the whole minutes in count (negative moves forward); the second stays.
    void subtractSeconds(std::int64_t count);

    bool operator==(const DateTime&) const = default;

private:
    Date date;
    Time time;
    std::int32_t offset = 0;
};

// Sets up the run-time library's time zone, once per process.
void initTimeZone();

// EU summer time, decided by the date alone: the whole last Sunday of March is
// summer time, the whole last Sunday of October is not.
bool isSummerTime(const Date& date);

// Seconds local time adds to universal time on that date: the zone's standard
// offset plus an hour in EU summer time. Used for file times.
std::int32_t getUtcOffset(const Date& date);

// The zone's offset in force at the clock's present instant, daylight saving included.
std::int32_t currentUtcOffset();

// "DD Mon YYYY HH:MM:SS".
STRING formatDateTime(const DateTime& when);

// The date-time moved forward by offset, then " +HHMM" or " -HHMM".
STRING formatTimestamp(const DateTime& when, std::int32_t offset);

// The one source of "now"; tests set it to a fixed instant.
class Clock {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    // Now in universal time, with the offset of its date.
    static DateTime now();
    // Now in seconds since 1970, the instant of now() without its conversion.
    static std::int64_t nowSeconds();
    // Local time now in days since 30 December 1899.
    static double nowDays();

    static void set(TimePoint instant);
    // Back to the system clock.
    static void reset();
};

} // namespace vesk
