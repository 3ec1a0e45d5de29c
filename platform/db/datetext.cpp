/*
 * Converts between day counts and dates: a day count is days since 30 December 1899, with the
 * fraction as the time of day. It reads and writes ISO text ("YYYY-MM-DD HH:MM:SS.mmm") and
 * display text ("DD.MM.YYYY hh:mm:ss"). Encoding and decoding go through a whole millisecond count
 * split by floor division, and civil dates go through a day number counted from 1 January 1970 and
 * shifted by epochOffset. The parsers advance a shared pointer through small readers; the ISO
 * parser reports bad text by returning false, while the display parsers throw ConvertError.
 */
#include "platform/db/datetext.h"

#include "core/datetime.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace vesk::db {

namespace {

constexpr int64_t msPerDay = 86400000;
// Days from 1 January 1970 back to 30 December 1899.
constexpr int64_t epochOffset = 25569;

// Rounds toward negative infinity, where C++ division truncates toward zero. For example,
// floorDiv(-1, 400) gives -1 rather than 0, so dates before an era start land in the earlier era.
int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    return q * b > a ? q - 1 : q;
}

// Days since 1 January 1970 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, int m, int d) {
    // Counts years from March, so that February and its leap day close the year; January and
    // February count in the year before. Trace for 1970-01-01: y=1969, era=4, yoe=369, doy=306,
    // doe=135080, and 4*146097+135080-719468 = 0.
    y -= m <= 2;
    int64_t era = floorDiv(y, 400);
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Inverse of daysFromCivil: yoe strips the leap days of the 400-year era, and mp is the month
// counted from March.
void civilFromDays(int64_t z, CivilTime& out) {
    z += 719468;
    int64_t era = floorDiv(z, 146097);
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    out.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    out.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the following calendar year, because years here were counted
    // from March.
    out.year = static_cast<int>(yoe + era * 400 + (out.month <= 2));
}

bool validDate(int y, int m, int d) {
    return m >= 1 && m <= 12 && d >= 1 && d <= daysInMonth(m, y);
}

bool validTime(int h, int m, int s) {
    return h >= 0 && h < 24 && m >= 0 && m < 60 && s >= 0 && s < 60;
}

// Reads 1 to maxDigits digits at p; false when there is none.
bool readNumber(const char*& p, const char* end, int maxDigits, int& value) {
    int n = 0;
    value = 0;
    while (p < end && n < maxDigits && *p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        ++n;
    }
    return n > 0;
}

bool expect(const char*& p, const char* end, char c) {
    if (p < end && *p == c) {
        ++p;
        return true;
    }
    return false;
}

// "HH:MM[:SS[.f...]]" into parts; fraction digits beyond milliseconds are rounded.
bool readIsoTime(const char*& p, const char* end, CivilTime& t, double& fraction) {
    if (!readNumber(p, end, 2, t.hour) || !expect(p, end, ':') || !readNumber(p, end, 2, t.minute))
        return false;
    if (expect(p, end, ':') && !readNumber(p, end, 2, t.second)) return false;
    fraction = 0;
    if (expect(p, end, '.')) {
        double scale = 0.1;
        // A dot must be followed by at least one digit.
        if (p == end || *p < '0' || *p > '9') return false;
        for (; p < end && *p >= '0' && *p <= '9'; ++p, scale /= 10)
            fraction += (*p - '0') * scale;
    }
    return validTime(t.hour, t.minute, t.second);
}

double timeOfDay(const CivilTime& t, double fraction) {
    // Rounds to a whole millisecond. For example, 12:30:00.25 gives 45000250 ms, which is about
    // 0.5208 of a day.
    double ms = std::round(((t.hour * 60.0 + t.minute) * 60.0 + t.second + fraction) * 1000.0);
    return ms / msPerDay;
}

char* twoDigits(char* p, int v) {
    *p++ = static_cast<char>('0' + v / 10);
    *p++ = static_cast<char>('0' + v % 10);
    return p;
}

[[noreturn]] void notADate(const STRING& text) {
    throw ConvertError(STRING("'") + text + "' is not a valid date and time");
}

const char* skipBlanks(const char* p, const char* end) {
    while (p < end && *p == ' ')
        ++p;
    return p;
}

// "h:mm[:ss]" at p; the parts go into t.
bool readDisplayTime(const char*& p, const char* end, CivilTime& t) {
    if (!readNumber(p, end, 2, t.hour) || !expect(p, end, ':') || !readNumber(p, end, 2, t.minute))
        return false;
    if (expect(p, end, ':') && !readNumber(p, end, 2, t.second)) return false;
    return validTime(t.hour, t.minute, t.second);
}

} // namespace

// Rounds to whole milliseconds before splitting, so that a value a hair below a whole day does not
// decode to 23:59:59.999. For -0.5: ms is -43200000, dayNumber is -1 and rest is 43200000, giving
// 12:00 on 29 December 1899.
CivilTime decodeDayCount(double days) {
    auto ms = static_cast<int64_t>(std::llround(days * msPerDay));
    int64_t dayNumber = floorDiv(ms, msPerDay);
    int64_t rest = ms - dayNumber * msPerDay;
    CivilTime t;
    civilFromDays(dayNumber - epochOffset, t);
    t.hour = static_cast<int>(rest / 3600000);
    t.minute = static_cast<int>(rest / 60000 % 60);
    t.second = static_cast<int>(rest / 1000 % 60);
    t.millisecond = static_cast<int>(rest % 1000);
    return t;
}

// Inverse of decodeDayCount: the day number shifted to the 1899 base, plus the milliseconds as a
// fraction of a day.
double encodeDayCount(const CivilTime& t) {
    int64_t day = daysFromCivil(t.year, t.month, t.day) + epochOffset;
    int64_t ms = ((t.hour * 60LL + t.minute) * 60 + t.second) * 1000 + t.millisecond;
    return static_cast<double>(day) + static_cast<double>(ms) / msPerDay;
}

// out must hold isoTextRoom characters. Years from 0 to 9999 fill a fixed layout of 23 characters,
// and other years fall back to snprintf.
size_t writeIsoText(double days, char* out) {
    CivilTime t = decodeDayCount(days);
    // Years of four digits are written by hand: a copy binds one per row.
    if (t.year < 0 || t.year > 9999)
        return static_cast<size_t>(std::snprintf(out, isoTextRoom, "%04d-%02d-%02d %02d:%02d:%02d.%03d",
                                                 t.year, t.month, t.day, t.hour, t.minute, t.second,
                                                 t.millisecond));
    auto digits = [&](size_t at, int value, int count) {
        for (int i = count - 1; i >= 0; --i, value /= 10)
            out[at + static_cast<size_t>(i)] = static_cast<char>('0' + value % 10);
    };
    // Copies 24 bytes, including the terminating NUL, so out ends in a NUL; the returned length of
    // 23 leaves it out.
    std::memcpy(out, "0000-00-00 00:00:00.000", 24);
    digits(0, t.year, 4);
    digits(5, t.month, 2);
    digits(8, t.day, 2);
    digits(11, t.hour, 2);
    digits(14, t.minute, 2);
    digits(17, t.second, 2);
    digits(20, t.millisecond, 3);
    return 23;
}

std::string isoText(double days) {
    char text[isoTextRoom];
    return std::string(text, writeIsoText(days, text));
}

// The date part alone: everything before the space that separates it from the time.
std::string isoDateText(double days) {
    const std::string text = isoText(days);
    return text.substr(0, text.find(' '));
}

bool parseIsoText(const char* text, size_t length, double& days) {
    const char* p = text;
    const char* end = text + length;
    CivilTime t;
    double fraction = 0;
    // A colon at index 2 marks text that holds only a time, such as "08:15". It becomes a fraction
    // of day 0 and has no date.
    if (length >= 3 && text[2] == ':') {
        if (!readIsoTime(p, end, t, fraction) || p != end) return false;
        days = timeOfDay(t, fraction);
        return true;
    }
    // A leading minus gives a negative year; the year may have up to six digits.
    bool negative = expect(p, end, '-');
    if (!readNumber(p, end, 6, t.year) || !expect(p, end, '-') || !readNumber(p, end, 2, t.month) ||
        !expect(p, end, '-') || !readNumber(p, end, 2, t.day))
        return false;
    if (negative) t.year = -t.year;
    if (!validDate(t.year, t.month, t.day)) return false;
    // The time is optional and follows a single space or a 'T'; any other trailing character makes
    // the parse fail.
    if (p < end && (*p == ' ' || *p == 'T')) {
        ++p;
        if (!readIsoTime(p, end, t, fraction)) return false;
    }
    if (p != end) return false;
    days = static_cast<double>(daysFromCivil(t.year, t.month, t.day) + epochOffset) + timeOfDay(t, fraction);
    return true;
}

// With dateTime, an exact midnight writes only the date, and a value on day 0 writes only the
// time.
size_t writeDisplayText(double days, DisplayForm form, char* out) {
    CivilTime t = decodeDayCount(days);
    bool midnight = t.hour == 0 && t.minute == 0 && t.second == 0 && t.millisecond == 0;
    // A time of day is held on day 0 and reads as the time alone.
    bool dayZero = t.year == 1899 && t.month == 12 && t.day == 30;
    if (form == DisplayForm::dateTime && dayZero && !midnight) form = DisplayForm::time;
    char* p = out;
    if (form != DisplayForm::time) {
        if (t.year < 0 || t.year > 9999)
            return static_cast<size_t>(std::snprintf(out, 32, "%02d.%02d.%04d", t.day, t.month, t.year));
        p = twoDigits(p, t.day);
        *p++ = '.';
        p = twoDigits(p, t.month);
        *p++ = '.';
        // Writes the year as two zero-padded pairs, the century and then the rest. This holds only
        // for years 0 to 9999, which are checked above.
        p = twoDigits(twoDigits(p, t.year / 100), t.year % 100);
        if (form == DisplayForm::date || midnight) return static_cast<size_t>(p - out);
        *p++ = ' ';
    }
    p = twoDigits(p, t.hour);
    *p++ = ':';
    p = twoDigits(p, t.minute);
    *p++ = ':';
    p = twoDigits(p, t.second);
    return static_cast<size_t>(p - out);
}

// The 32-character buffer is NUL-terminated at the returned length.
STRING dateText(double days) {
    char text[32];
    text[writeDisplayText(days, DisplayForm::date, text)] = 0;
    return STRING(text);
}

STRING timeText(double days) {
    char text[32];
    text[writeDisplayText(days, DisplayForm::time, text)] = 0;
    return STRING(text);
}

STRING dateTimeText(double days) {
    char text[32];
    text[writeDisplayText(days, DisplayForm::dateTime, text)] = 0;
    return STRING(text);
}

// Leading and trailing blanks are allowed. A time must be separated from the date by at least one
// blank, so the afterDate check rejects "01.02.2000" followed directly by "12:00". Bad text throws
// ConvertError.
double textToDateTime(const STRING& text) {
    const char* p = skipBlanks(text.c_str(), text.c_str() + text.strlen());
    const char* end = text.c_str() + text.strlen();
    CivilTime t;
    if (!readNumber(p, end, 2, t.day) || !expect(p, end, '.') || !readNumber(p, end, 2, t.month) ||
        !expect(p, end, '.') || !readNumber(p, end, 4, t.year) || !validDate(t.year, t.month, t.day))
        notADate(text);
    const char* afterDate = p;
    p = skipBlanks(p, end);
    if (p != end && (p == afterDate || !readDisplayTime(p, end, t))) notADate(text);
    if (skipBlanks(p, end) != end) notADate(text);
    return encodeDayCount(t);
}

// Returns only the fraction of a day, so the result lies on day 0.
double textToTime(const STRING& text) {
    const char* end = text.c_str() + text.strlen();
    const char* p = skipBlanks(text.c_str(), end);
    CivilTime t;
    if (!readDisplayTime(p, end, t) || skipBlanks(p, end) != end) notADate(text);
    return timeOfDay(t, 0);
}

} // namespace vesk::db
