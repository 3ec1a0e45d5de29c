/*
 * Provides Gregorian calendar arithmetic for BasicDate, conversion between DateTime and seconds
 * since 1970, UTC offsets and a clock that can be set. Floor division splits a second count into a
 * day and a time of day, so counts before 1970 land on the right date. Offsets come from two
 * sources: getUtcOffset adds the process zone's standard offset to a fixed last-Sunday summer
 * rule, while currentUtcOffset and nowDays read the zone data through localtime_r. Every reading
 * of the current time goes through one shared atomic tick count. While that count holds a
 * sentinel, the system clock is used; otherwise the fixed instant it holds is returned, unchanged.
 */
#include "core/datetime.h"

#include "core/errors.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>

namespace vesk {

namespace {

constexpr int daysOfMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// These are running sums of daysOfMonth for a common year. dayOfYear adds the leap day for months
// after February.
constexpr int daysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr const char* monthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr int secondsPerDay = 86400;

bool isMonth(int month) {
    return month >= 1 && month <= 12;
}

// Division rounding towards minus infinity, so instants before 1970 land on the right day.
std::int64_t floorDiv(std::int64_t value, std::int64_t divisor) {
    // For -1 / 86400 the quotient is 0 with remainder -1, so the result becomes -1, the day before
    // the epoch.
    std::int64_t quotient = value / divisor;
    return value % divisor < 0 ? quotient - 1 : quotient;
}

// Sunday is 0.
int weekday(const Date& date) {
    int year = date.getYear();
    // Counts the leap years before this year, plus one. With the offset of 5, this makes 1 Jan
    // 1970 give 1 + 719050 + 478 + 5 = 719534, and 719534 % 7 is 4, a Thursday.
    int leapDays = year > 0 ? (year - 1) / 4 - (year - 1) / 100 + (year - 1) / 400 + 1 : 0;
    return (dayOfYear(date.getDay(), date.getMonth(), year) + year * 365 + leapDays + 5) % 7;
}

// The smallest tick count marks "not set". Clock::set with exactly that count therefore acts like
// Clock::reset.
constexpr Clock::TimePoint::rep systemTime = std::numeric_limits<Clock::TimePoint::rep>::min();
std::atomic<Clock::TimePoint::rep> setTicks{systemTime};

Clock::TimePoint instant() {
    Clock::TimePoint::rep ticks = setTicks.load(std::memory_order_relaxed);
    return ticks == systemTime ? std::chrono::system_clock::now()
                               : Clock::TimePoint(Clock::TimePoint::duration(ticks));
}

// What local time adds to universal time at that instant, as the zone data says.
long localOffsetAt(std::time_t seconds) {
    initTimeZone();
    std::tm local{};
    // Falls back to 0 when localtime_r fails.
    return localtime_r(&seconds, &local) ? local.tm_gmtoff : 0;
}

} // namespace

bool GregorianTrait::isLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int GregorianTrait::daysInYear(int year) {
    return isLeapYear(year) ? 366 : 365;
}

// An invalid month has 0 days, so the BasicDate constructor rejects every day for it.
int GregorianTrait::daysInMonth(int month, int year) {
    if (!isMonth(month)) return 0;
    return month == 2 && isLeapYear(year) ? 29 : daysOfMonth[month - 1];
}

int GregorianTrait::dayOfYear(int day, int month, int year) {
    if (!isMonth(month)) return 0;
    // Returns a 1-based day number: 1 March of a leap year gives 59 + 1 + 1 = 61.
    return daysBeforeMonth[month - 1] + day + (month > 2 && isLeapYear(year) ? 1 : 0);
}

template <typename Calendar> BasicDate<Calendar>::BasicDate(int day, int month, int year) {
    // The day and month are checked against the calendar before they are narrowed into the small
    // fields.
    if (day < 1 || day > Calendar::daysInMonth(month, year)) throw IllegalDate(day, month, year);
    this->month = static_cast<std::uint8_t>(month);
    this->day = static_cast<std::uint8_t>(day);
    this->year = static_cast<std::int16_t>(year);
}

template <typename Calendar> void BasicDate<Calendar>::addDays(int n) {
    // A negative count is handed to the other direction, so both methods accept any sign.
    if (n < 0) return subtractDays(-n);
    int d = day + n, m = month, y = year;
    // Carries whole months: 30 Jan + 5 gives d = 35, minus 31 leaves 4 Feb. The result is rebuilt
    // through the constructor, which checks it again.
    while (d > Calendar::daysInMonth(m, y)) {
        d -= Calendar::daysInMonth(m, y);
        if (++m > 12) {
            m = 1;
            ++y;
        }
    }
    *this = BasicDate(d, m, y);
}

template <typename Calendar> void BasicDate<Calendar>::subtractDays(int n) {
    if (n < 0) return addDays(-n);
    int d = day - n, m = month, y = year;
    // Borrows whole months: 3 Mar - 5 gives d = -2, plus 28 in a common year leaves 26 Feb.
    while (d <= 0) {
        if (--m < 1) {
            m = 12;
            --y;
        }
        d += Calendar::daysInMonth(m, y);
    }
    *this = BasicDate(d, m, y);
}

template <typename Calendar> void BasicDate<Calendar>::setFromTime(std::int64_t seconds) {
    // Counts days since 1 Jan 1970, then walks back or forward whole years and then whole months.
    // For -1 second: days = -1, the year becomes 1969 with day index 364, and the month loop ends
    // at 31 Dec.
    std::int64_t days = floorDiv(seconds, secondsPerDay);
    int y = 1970;
    for (; days < 0; days += Calendar::daysInYear(y))
        --y;
    for (; days >= Calendar::daysInYear(y); ++y)
        days -= Calendar::daysInYear(y);
    int m = 1;
    for (; days >= Calendar::daysInMonth(m, y); ++m)
        days -= Calendar::daysInMonth(m, y);
    *this = BasicDate(static_cast<int>(days) + 1, m, y);
}

// The member templates are defined only in this file, so the Gregorian instance is compiled here
// for other files to link against.
template class BasicDate<GregorianTrait>;

DateTime::DateTime(std::int64_t seconds) {
    date.setFromTime(seconds);
    // s always falls in 0..86399, so -1 becomes 23:59:59 on the day that setFromTime chose.
    int s = static_cast<int>(seconds - floorDiv(seconds, secondsPerDay) * secondsPerDay);
    time = Time(s / 3600, s / 60 % 60, s % 60);
    offset = getUtcOffset(date);
}

std::int64_t DateTime::secondsSince1970() const {
    int y = date.getYear();
    std::int64_t days = dayOfYear(date.getDay(), date.getMonth(), y) - 1;
    for (int year = 1970; year < y; ++year)
        days += GregorianTrait::daysInYear(year);
    for (int year = y; year < 1970; ++year)
        days -= GregorianTrait::daysInYear(year);
    // The time of day is added to the days, but the stored offset is not applied.
    return days * secondsPerDay + time.getHour() * 3600 + time.getMinute() * 60 + time.getSecond();
}

void DateTime::subtractSeconds(std::int64_t count) {
    // count is split into whole hours and whole minutes, and the hour is kept 64-bit. A negative
    // count can push the minute above 59, and that is carried into the hour.
    int minute = time.getMinute() - static_cast<int>(count % 3600 / 60);
    std::int64_t hour = time.getHour() - count / 3600;
    if (minute < 0) {
        minute += 60;
        --hour;
    } else if (minute > 59) {
        minute -= 60;
        ++hour;
    }
    // Whole days are moved onto the date, and the remainder stays as the hour. An hour of 23 with
    // count -3600 gives hour 24, which becomes one day forward and hour 0.
    std::int64_t days = floorDiv(hour, 24);
    date.addDays(static_cast<int>(days));
    time = Time(static_cast<int>(hour - days * 24), minute, time.getSecond());
}

void initTimeZone() {
    static std::once_flag once;
    // call_once makes tzset run a single time even when several threads ask at once.
    std::call_once(once, [] { tzset(); });
}

bool isSummerTime(const Date& date) {
    int m = date.getMonth(), d = date.getDay();
    if (m < 3 || m > 10) return false;
    // The rule decides by the date alone. April to September is always summer, and the 1st to the
    // 24th is summer only in October.
    if (m >= 4 && m <= 9) return true;
    if (d <= 24) return m == 10;
    // lastSunday is the Sunday on or before d. In March it is the last Sunday of the month once it
    // reaches the 25th, which starts summer. In October, summer holds only while that Sunday is
    // still before the 25th.
    int lastSunday = d - weekday(date);
    return m == 3 ? lastSunday >= 25 : lastSunday < 25;
}

std::int32_t getUtcOffset(const Date& date) {
    initTimeZone();
    // timezone holds seconds west of UTC, hence the minus sign. Summer adds one hour according to
    // isSummerTime, not according to the zone data.
    return static_cast<std::int32_t>(-timezone + (isSummerTime(date) ? 3600 : 0));
}

std::int32_t currentUtcOffset() {
    return static_cast<std::int32_t>(localOffsetAt(std::chrono::system_clock::to_time_t(instant())));
}

STRING formatDateTime(const DateTime& when) {
    const Date& date = when.getDate();
    const Time& time = when.getTime();
    char text[64];
    // Gives text such as "05 Mar 2024 14:07:09". The month index is valid because the constructor
    // accepts only months 1 to 12.
    std::snprintf(text, sizeof text, "%02d %s %04d %02d:%02d:%02d", date.getDay(),
                  monthNames[date.getMonth() - 1], date.getYear(), time.getHour(), time.getMinute(),
                  time.getSecond());
    return STRING(text);
}

STRING formatTimestamp(const DateTime& when, std::int32_t offset) {
    DateTime local(when);
    // Subtracting the negated offset moves the time forward by the offset.
    local.subtractSeconds(-static_cast<std::int64_t>(offset));
    int magnitude = std::abs(offset);
    char zone[16];
    // Turns the offset in seconds into ±HHMM: 5400 becomes "+0130", and -3600 becomes "-0100".
    std::snprintf(zone, sizeof zone, " %c%04d", offset < 0 ? '-' : '+',
                  magnitude / 3600 * 100 + magnitude % 3600 / 60);
    return formatDateTime(local) + zone;
}

DateTime Clock::now() {
    return DateTime(nowSeconds());
}

std::int64_t Clock::nowSeconds() {
    return std::chrono::system_clock::to_time_t(instant());
}

double Clock::nowDays() {
    // Midnight at the epoch with a zero offset gives 25569.0, and noon that day gives 25569.5. The
    // local offset is applied before dividing into days.
    constexpr double daysFrom1899To1970 = 25569;
    TimePoint at = instant();
    double seconds = std::chrono::duration<double>(at.time_since_epoch()).count();
    seconds += static_cast<double>(localOffsetAt(std::chrono::system_clock::to_time_t(at)));
    return seconds / secondsPerDay + daysFrom1899To1970;
}

void Clock::set(TimePoint at) {
    // Relaxed ordering is enough: only this single value is published, and no other data depends
    // on it.
    setTicks.store(at.time_since_epoch().count(), std::memory_order_relaxed);
}

void Clock::reset() {
    setTicks.store(systemTime, std::memory_order_relaxed);
}

} // namespace vesk
