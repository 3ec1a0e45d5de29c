#include "core/numbers.h"

#include "core/charset.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

namespace vesk {

namespace {

constexpr unsigned roundUp32(unsigned n) {
    return (n + 31) & ~31u;
}

// Room for the integer part of any double: 309 digits, 102 group characters, the sign.
constexpr unsigned integerRoom = 416;

constexpr char digitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Fills a result block reserved once for the final length.
class TextWriter {
public:
    explicit TextWriter(unsigned length)
        : block(reserveBuffer(nullptr, roundUp32(length))), out(block->text()) {}

    void put(char c, unsigned count) {
        if (count) std::memset(out, c, count);
        out += count;
    }
    void put(const char* text, unsigned count) {
        if (count) std::memcpy(out, text, count);
        out += count;
    }
    // Room for count characters that the caller writes.
    char* room(unsigned count) { return std::exchange(out, out + count); }
    // asciiOnly: no character written can be 0x80 or above, so no scan is needed.
    STRING finish(bool asciiOnly) {
        *out = 0;
        block->length = static_cast<uint32_t>(out - block->text());
        block->charset =
            asciiOnly ? CHARSET_ASCII : detectCharset(block->text(), block->length, CHARSET_UNDETERMINED);
        STRING text;
        text.attachBuffer(block);
        return text;
    }

private:
    StringBuffer* block;
    char* out;
};

bool isAscii(char c) {
    return static_cast<unsigned char>(c) < 0x80;
}

constexpr uint64_t integerPowersOfTen[] = {1u,
                                           10u,
                                           100u,
                                           1000u,
                                           10000u,
                                           100000u,
                                           1000000u,
                                           10000000u,
                                           100000000u,
                                           1000000000u,
                                           10000000000u,
                                           100000000000u,
                                           1000000000000u,
                                           10000000000000u,
                                           100000000000000u,
                                           1000000000000000u,
                                           10000000000000000u,
                                           100000000000000000u,
                                           1000000000000000000u,
                                           10000000000000000000u};

// Number of decimal digits: log2 times 1233/4096 estimates log10 from below by at most one.
// Setting the lowest bit changes no length (it never reaches a power of ten) and gives 0 one digit.
unsigned decimalLength(uint64_t value) {
    value |= 1;
    unsigned estimate = (static_cast<unsigned>(std::bit_width(value)) * 1233) >> 12;
    return estimate + 1 - (value < integerPowersOfTen[estimate]);
}

// Writes the digits of value in front of end; returns the first one.
template <typename Unsigned> char* writeDigits(Unsigned value, char* end) {
    while (value >= 100) {
        const char* pair = digitPairs + 2 * (value % 100);
        value /= 100;
        *--end = pair[1];
        *--end = pair[0];
    }
    if (value >= 10) {
        *--end = digitPairs[2 * value + 1];
        *--end = digitPairs[2 * value];
    } else {
        *--end = static_cast<char>('0' + value);
    }
    return end;
}

// As writeDigits, with groupChar after every third digit that more digits follow.
char* writeGroupedDigits(uint64_t value, char groupChar, char* end) {
    for (int counted = 0;;) {
        *--end = static_cast<char>('0' + value % 10);
        value /= 10;
        if (!value) return end;
        if (++counted % 3 == 0) *--end = groupChar;
    }
}

// As writeGroupedDigits, for digits given as text.
char* writeDigitText(const char* digits, unsigned count, char groupChar, char* end) {
    for (unsigned counted = 0; counted < count; ++counted) {
        if (groupChar && counted && counted % 3 == 0) *--end = groupChar;
        *--end = digits[count - 1 - counted];
    }
    return end;
}

// The digits of the integer part of a finite value that is not negative. Beyond
// 64 bits the double is a whole number, written exactly.
char* writeIntegerPart(double value, char groupChar, char* end) {
    if (value >= 18446744073709551616.0) {
        char digits[integerRoom];
        const char* last =
            std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 0).ptr;
        return writeDigitText(digits, static_cast<unsigned>(last - digits), groupChar, end);
    }
    uint64_t integer = static_cast<uint64_t>(value);
    return groupChar ? writeGroupedDigits(integer, groupChar, end) : writeDigits(integer, end);
}

// Fill, sign and `length` digit characters, which writeDigits(end) puts in front of end.
// The sign comes before a '0' fill and after any other.
template <typename WriteDigits>
STRING composeNumber(unsigned length, bool negative, int width, char padChar, char groupChar,
                     WriteDigits writeDigits) {
    unsigned used = length + negative;
    unsigned fill = padChar && width > static_cast<int>(used) ? width - used : 0;
    bool signBeforeFill = padChar == '0';
    TextWriter text(used + fill);
    if (negative && signBeforeFill) text.put('-', 1);
    text.put(padChar, fill);
    if (negative && !signBeforeFill) text.put('-', 1);
    writeDigits(text.room(length) + length);
    return text.finish(isAscii(padChar) && isAscii(groupChar));
}

const char* nonFiniteText(double value) {
    if (std::isnan(value)) return "NAN";
    return value < 0 ? "-INF" : "INF";
}

constexpr double powersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// value * 10^n for 0 <= n <= 324, without passing through an overflowing power.
double scaleByPowerOfTen(double value, int n) {
    if (n < static_cast<int>(std::size(powersOfTen))) return value * powersOfTen[n];
    if (n > 300) return value * 1e300 * std::pow(10.0, n - 300);
    return value * std::pow(10.0, n);
}

// The fraction text of a non-negative finite value: "." with up to 324 leading
// zeros and the digits that the scaled fraction yields before it runs out
// (it loses one binary place per digit, so 64 always suffice).
struct Fraction {
    char text[1 + 324 + 64];
    unsigned length = 0;
    unsigned trailingZeros = 0; // still owed to a fixed precision
    bool carry = false;         // the shortest form rounded the fraction up to a whole

    void setZeros(int precision) {
        text[0] = '.';
        length = 1;
        trailingZeros = static_cast<unsigned>(precision);
    }
};

// s = fraction * 10^-e with 1 <= s < 10, z = -e - 1 zeros after the point.
void normalise(double fraction, double& s, int& z) {
    int e = static_cast<int>(std::floor(std::log10(fraction)));
    s = scaleByPowerOfTen(fraction, -e);
    z = -e - 1;
    if (s >= 10) {
        s /= 10;
        --z;
    } else if (s < 1) {
        s *= 10;
        ++z;
    }
}

// A value in scientific notation: its significant digits and the power of ten
// of the first.
struct Scientific {
    char digits[17];
    unsigned count = 0;
    int exponent = 0;

    // To `precision` digits after the first, or the fewest that read back exactly when negative.
    Scientific(double value, int precision) {
        char sci[32]; // d.dddddddddddddddde+XXX
        const char* end =
            precision < 0
                ? std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific).ptr
                : std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, precision).ptr;
        const char* p = sci;
        for (; *p != 'e'; ++p)
            if (*p != '.') digits[count++] = *p;
        std::from_chars(p + (p[1] == '+' ? 2 : 1), end, exponent);
    }
};

// The shortest form: the value rounded to 15 significant digits.
Scientific shortestDigits(double value) {
    return Scientific(value, 14);
}

// The integer text of the shortest form when its 15 digits all lie before the
// point: the digits and their zeros. Where rounding would pass the largest
// double (which the reader refuses), the fewest digits that read back.
char* writeShortestInteger(double value, const Scientific& rounded, char groupChar, char* end) {
    // 1.79769313486232e308 is the first 15-digit text above the largest double.
    const bool beyondLargest = rounded.exponent == std::numeric_limits<double>::max_exponent10 &&
                               std::memcmp(rounded.digits, "179769313486232", 15) >= 0;
    const Scientific digits = beyondLargest ? Scientific(value, -1) : rounded;
    char text[integerRoom];
    const unsigned length = static_cast<unsigned>(digits.exponent) + 1;
    std::memcpy(text, digits.digits, digits.count);
    std::memset(text + digits.count, '0', length - digits.count);
    return writeDigitText(text, length, groupChar, end);
}

// Trailing zeros dropped. Counting the integer digits keeps 1234.1 from
// turning into 1234.0999999999999.
void writeShortestFraction(double value, const Scientific& rounded, Fraction& out) {
    int integerDigits = rounded.exponent + 1;
    if (integerDigits >= 15) return;
    if (integerDigits > 0) {
        uint64_t whole = 0;
        for (int i = 0; i < integerDigits; ++i)
            whole = whole * 10 + static_cast<uint64_t>(rounded.digits[i] - '0');
        out.carry = whole > static_cast<uint64_t>(value);
    }
    char* p = out.text;
    *p++ = '.';
    for (int i = integerDigits; i < 0; ++i)
        *p++ = '0';
    for (int i = integerDigits > 0 ? integerDigits : 0; i < 15; ++i)
        *p++ = rounded.digits[i];
    while (p[-1] == '0')
        --p;
    if (p == out.text + 1) p = out.text;
    out.length = static_cast<unsigned>(p - out.text);
}

void writeFraction(double value, int precision, Fraction& out) {
    double fraction = value - std::floor(value);
    if (fraction == 0) return;
    if (precision < 0) return writeShortestFraction(value, shortestDigits(value), out);
    double s;
    int z;
    normalise(fraction, s, z);
    int budget = precision;
    char* p = out.text;
    *p++ = '.';
    int zeros = z < budget ? z : budget;
    std::memset(p, '0', static_cast<size_t>(zeros));
    p += zeros;
    budget -= zeros;
    for (char* last = p + 64; s != 0 && budget > 0 && p < last; --budget) {
        int digit = static_cast<int>(s);
        *p++ = static_cast<char>('0' + digit);
        s = (s - digit) * 10;
    }
    out.trailingZeros = static_cast<unsigned>(budget);
    out.length = static_cast<unsigned>(p - out.text);
}

// Decimal digits and the number of them before the point (0 or less below 0.1).
struct DecimalDigits {
    std::string digits;
    int point = 0;

    // Rounded half away from zero to `places` after the point, which then has
    // that many digits after it and at least one before it.
    void round(int places) {
        const int keep = point + places;
        const bool up = keep >= 0 && keep < static_cast<int>(digits.size()) && digits[keep] >= '5';
        digits.resize(static_cast<size_t>(std::max(keep, 0)), '0');
        int at = keep - 1;
        for (; up && at >= 0 && digits[at] == '9'; --at)
            digits[at] = '0';
        if (up && at >= 0) ++digits[at];
        if (up && at < 0) {
            digits.insert(digits.begin(), '1');
            ++point;
        }
        if (point < 1) {
            digits.insert(0, static_cast<size_t>(1 - point), '0');
            point = 1;
        }
    }
};

// The digits of a non-negative finite value to `precision` places, rounded
// half away from zero. Where the place lies within the 15 significant digits
// of the shortest form, those digits decide, as a reader of the number sees it
// (0.3165, just below the half in binary, gives 0.317); beyond them the exact
// binary value does.
DecimalDigits fixedDigits(double value, int precision) {
    const Scientific rounded = shortestDigits(value);
    DecimalDigits decimal;
    decimal.point = rounded.exponent + 1;
    if (decimal.point + precision < static_cast<int>(rounded.count)) {
        decimal.digits.assign(rounded.digits, rounded.count);
    } else {
        // Every double's exact value has at most 1074 places.
        std::string exact(integerRoom + 1 + 1074, '\0');
        const char* end =
            std::to_chars(exact.data(), exact.data() + exact.size(), value, std::chars_format::fixed, 1074)
                .ptr;
        exact.resize(static_cast<size_t>(end - exact.data()));
        const size_t dot = exact.find('.');
        decimal.point = static_cast<int>(dot == std::string::npos ? exact.size() : dot);
        if (dot != std::string::npos) exact.erase(dot, 1);
        decimal.digits = exact;
    }
    decimal.round(precision);
    return decimal;
}

STRING nonFiniteFloat(double value, int width) {
    const char* text = nonFiniteText(value);
    unsigned length = static_cast<unsigned>(std::strlen(text));
    unsigned blanks = width > static_cast<int>(length) ? width - length : 0;
    TextWriter result(length + blanks);
    result.put(' ', blanks);
    result.put(text, length);
    return result.finish(true);
}

} // namespace

namespace detail {

STRING integerText(uint64_t magnitude, bool negative, int width, char padChar, char groupChar) {
    unsigned digits = decimalLength(magnitude);
    unsigned length = groupChar ? digits + (digits - 1) / 3 : digits;
    return composeNumber(length, negative, width, padChar, groupChar, [&](char* end) {
        if (groupChar)
            writeGroupedDigits(magnitude, groupChar, end);
        else if (magnitude <= UINT32_MAX) // 32-bit arithmetic is cheaper
            writeDigits(static_cast<uint32_t>(magnitude), end);
        else
            writeDigits(magnitude, end);
    });
}

STRING doubleText(double value, bool withSign, int width, char padChar, char groupChar) {
    if (!std::isfinite(value))
        return STRING(withSign ? nonFiniteText(value) : nonFiniteText(std::fabs(value)));
    char buffer[integerRoom];
    char* end = buffer + sizeof buffer;
    char* digits = writeIntegerPart(std::fabs(value), groupChar, end);
    auto length = static_cast<unsigned>(end - digits);
    return composeNumber(length, withSign && value < 0, width, padChar, groupChar,
                         [&](char* to) { std::memcpy(to - length, digits, length); });
}

} // namespace detail

namespace {

STRING fixedFloat(double value, int width, int precision, char groupChar) {
    const DecimalDigits decimal = fixedDigits(std::fabs(value), precision);
    char buffer[integerRoom + integerRoom / 3];
    char* end = buffer + sizeof buffer;
    char* digits =
        writeDigitText(decimal.digits.data(), static_cast<unsigned>(decimal.point), groupChar, end);
    if (value < 0) *--digits = '-';
    const unsigned integerLength = static_cast<unsigned>(end - digits);
    const unsigned length = integerLength + (precision > 0 ? 1 + static_cast<unsigned>(precision) : 0);
    const unsigned blanks = width > static_cast<int>(length) ? width - length : 0;
    TextWriter text(length + blanks);
    text.put(' ', blanks);
    text.put(digits, integerLength);
    if (precision > 0) {
        text.put(".", 1);
        text.put(decimal.digits.data() + decimal.point, static_cast<unsigned>(precision));
    }
    return text.finish(isAscii(groupChar));
}

} // namespace

STRING formatFloat(double value, int width, int precision, char groupChar) {
    if (!std::isfinite(value)) return nonFiniteFloat(value, width);
    double magnitude = std::fabs(value);
    if (precision >= 0 && magnitude != 0) return fixedFloat(value, width, precision, groupChar);
    Fraction fraction;
    if (precision != 0) writeFraction(magnitude, precision, fraction);
    if (fraction.carry) magnitude = std::floor(magnitude) + 1;
    if (precision > 0 && magnitude != 0 && fraction.length == 0) fraction.setZeros(precision);

    char buffer[integerRoom];
    char* end = buffer + sizeof buffer;
    char* digits = nullptr;
    // Values just below 1e14 may round up to 15 integer digits.
    if (precision < 0 && magnitude >= 1e13) {
        const Scientific rounded = shortestDigits(magnitude);
        if (rounded.exponent >= 14) digits = writeShortestInteger(magnitude, rounded, groupChar, end);
    }
    if (!digits) digits = writeIntegerPart(magnitude, groupChar, end);
    if (value < 0) *--digits = '-';
    unsigned integerLength = static_cast<unsigned>(end - digits);
    unsigned length = integerLength + fraction.length + fraction.trailingZeros;
    unsigned blanks = width > static_cast<int>(length) ? width - length : 0;

    TextWriter text(length + blanks);
    text.put(' ', blanks);
    text.put(digits, integerLength);
    text.put(fraction.text, fraction.length);
    text.put('0', fraction.trailingZeros);
    return text.finish(isAscii(groupChar));
}

STRING formatFraction(double value, int precision) {
    if (!std::isfinite(value)) return STRING();
    Fraction fraction;
    writeFraction(std::fabs(value), precision, fraction);
    if (!fraction.length) return STRING();
    TextWriter text(fraction.length + fraction.trailingZeros);
    text.put(fraction.text, fraction.length);
    text.put('0', fraction.trailingZeros);
    return text.finish(true);
}

namespace {

// Digit values of every byte: 0-9, then letters from 10 in either case; -1 for the rest.
constexpr std::array<int8_t, 256> digitValues = [] {
    std::array<int8_t, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 10; ++i)
        table['0' + i] = static_cast<int8_t>(i);
    for (int i = 0; i < 26; ++i)
        table['A' + i] = table['a' + i] = static_cast<int8_t>(10 + i);
    return table;
}();

int digitValue(char c) {
    return digitValues[static_cast<unsigned char>(c)];
}

bool isDecimalDigit(char c) {
    return static_cast<unsigned char>(c - '0') < 10;
}

[[noreturn]] void refuse(const char* subject) {
    throw BadNumericFormatError(subject);
}

// Equal to an upper-case word, letters compared without regard to case.
bool isWord(const char* text, const char* word) {
    for (; *word; ++text, ++word)
        if (*text != *word && *text != *word + ('a' - 'A')) return false;
    return !*text;
}

} // namespace

int64_t leadingNumber(const STRING& text) {
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t')
        ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    // The magnitude of the nearest limit: one more below zero than above.
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
    uint64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const auto digit = static_cast<uint64_t>(*p - '0');
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

namespace detail {

uint64_t convertUnsigned(const char* text, int radix) {
    const char* p = text;
    if (*p == '+') ++p;
    uint64_t value = 0;
    for (; *p; ++p) {
        int digit = digitValue(*p);
        if (digit < 0 || digit >= radix) refuse(text);
        value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit);
    }
    return value;
}

int64_t convertSigned(const char* digits, int radix, uint64_t maxValue, const char* subject) {
    const char* p = digits;
    bool negative = *p == '-';
    if (negative || *p == '+') ++p;
    uint64_t limit = maxValue + negative;
    uint64_t value = 0;
    bool outOfRange = false;
    for (; *p; ++p) {
        int digit = digitValue(*p);
        if (digit < 0 || digit >= radix) refuse(subject);
        // A bad character later on still counts first, so scanning goes on.
        outOfRange = outOfRange || __builtin_mul_overflow(value, static_cast<uint64_t>(radix), &value) ||
                     __builtin_add_overflow(value, static_cast<uint64_t>(digit), &value) || value > limit;
    }
    if (outOfRange) {
        if (negative) throw IntegerUnderflowError(subject);
        throw IntegerOverflowError(subject);
    }
    return static_cast<int64_t>(negative ? 0 - value : value);
}

bool convertTruth(const char* text, int radix) {
    if (isWord(text, "T") || isWord(text, "TRUE")) return true;
    if (isWord(text, "F") || isWord(text, "FALSE")) return false;
    return convertSigned(text, radix, std::numeric_limits<int32_t>::max(), text) != 0;
}

long double convertFloat(const char* text, int maxExponent10, int minExponent10, long double maxValue) {
    const char* p = text;
    bool negative = *p == '-';
    if (negative || *p == '+') ++p;
    long double value = 0;
    for (; *p && *p != '.' && *p != ',' && *p != 'E' && *p != 'e'; ++p) {
        if (!isDecimalDigit(*p)) refuse(text);
        value = value * 10 + (*p - '0');
    }
    if (*p == '.' || *p == ',') {
        long double factor = 1;
        for (++p; *p && *p != 'E' && *p != 'e'; ++p) {
            if (!isDecimalDigit(*p)) refuse(text);
            factor *= 0.1L;
            value += (*p - '0') * factor;
        }
    }
    if (*p) {
        int64_t exponent = convertSigned(p + 1, 10, std::numeric_limits<int32_t>::max(), text);
        if (exponent > maxExponent10) throw ExponentOverflowError(text);
        if (exponent < minExponent10) throw ExponentUnderflowError(text);
        value *= std::pow(10.0L, static_cast<int>(exponent));
    }
    if (value > maxValue) {
        if (negative) throw FloatUnderflowError(text);
        throw FloatOverflowError(text);
    }
    return negative ? -value : value;
}

} // namespace detail

} // namespace vesk
