/*
 * Table-driven tests for core/numbers.h: integer and float formatting with width, fill and group
 * separator, fixed and shortest float forms, and conversion from text with its exceptions.
 * TextCase and the ROW macro store each call's source text beside its result, so a failing row
 * names itself. REFUSAL does the same for calls that must throw, matched by exact exception type
 * and whole message. Float texts are checked both literally and by reading them back through
 * convertText.
 */
#include "core/numbers.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <typeinfo>
#include <vector>

using namespace vesk;

namespace {

// One formatted text: the call as written, its result and the text it must give.
struct TextCase {
    const char* call;
    // Evaluated when the case vector is built, before any comparison runs.
    STRING actual;
    const char* expected;
};
// Stringizes the call, so a failure message shows the exact expression.
#define ROW(call, expected)                                                                                  \
    { #call, call, expected }

void expectTexts(const std::vector<TextCase>& cases) {
    for (const TextCase& c : cases)
        EXPECT_STREQ(c.actual.c_str(), c.expected) << c.call;
}

TEST(FormatNumber, WidthFillAndGrouping) {
    expectTexts({
        ROW((formatNumber<int32_t>(7, 4, '0', 0)), "0007"),
        ROW((formatNumber<int32_t>(12345, 3, '0', 0)), "12345"),
        ROW((formatNumber<int32_t>(0, 0, '0', 0)), "0"),
        ROW((formatNumber<int32_t>(1234567, 0, '0', '.')), "1.234.567"),
        ROW((formatNumber<int32_t>(123, 0, '0', ',')), "123"),
        ROW((formatNumber<int32_t>(1234, 0, '0', ',')), "1,234"),
        ROW((formatNumber<int32_t>(1234, 6, '0', '.')), "01.234"),
        ROW((formatNumber<int32_t>(42, 5, 0, 0)), "42"),
        ROW((formatNumber<int32_t>(42, 5, ' ', 0)), "   42"),
        ROW((formatNumber<int32_t>(-42, 5, ' ', 0)), "  -42"),
        ROW((formatNumber<int32_t>(-42, 5, '0', 0)), "-0042"),
        ROW((formatNumber<int32_t>(-42, 0, 0, 0)), "-42"),
        ROW((formatNumber<int32_t>(-42, 5, 0, 0)), "-42"),
        ROW((formatNumber<int32_t>(-1234, 0, '0', ',')), "-1,234"),
        ROW((formatNumber<int32_t>(-1234567, 12, '*', '.')), "**-1.234.567"),
        ROW((formatNumber<int32_t>(INT32_MIN, 0, '0', 0)), "-2147483648"),
        ROW((formatNumber<int32_t>(INT32_MIN, 0, '0', ',')), "-2,147,483,648"),
        ROW((formatNumber<int64_t>(INT64_MIN, 0, '0', 0)), "-9223372036854775808"),
        ROW((formatNumber<int64_t>(INT64_MAX, 0, '0', 0)), "9223372036854775807"),
        ROW((formatNumber<int8_t>(-128, 0, '0', 0)), "-128"),
        ROW((formatNumber<uint32_t>(4294967295u, 0, '0', 0)), "4294967295"),
        ROW((formatNumber<uint64_t>(UINT64_MAX, 0, '0', '.')), "18.446.744.073.709.551.615"),
        ROW((formatNumber<uint16_t>(2024, 4, '0', 0)), "2024"),
        ROW((formatNumber<uint16_t>(7, 4, '0', 0)), "0007"),
        ROW((formatNumber<uint8_t>(5, 2, '0', 0)), "05"),
        ROW((formatNumber<uint8_t>(255, 2, '0', 0)), "255"),
        ROW((formatNumber<double>(1234567.9, 0, 0, ',')), "1,234,567"),
        ROW((formatNumber<double>(-2.7, 0, 0, 0)), "-2"),
        ROW((formatNumber<double>(-0.0, 0, 0, 0)), "0"),
        ROW((formatNumber<double>(1e19, 0, 0, 0)), "10000000000000000000"),
        ROW((formatNumber<double>(1e22, 0, 0, 0)), "10000000000000000000000"),
        ROW((formatNumber<double>(INFINITY, 6, ' ', 0)), "INF"),
        ROW((formatNumber<double>(-INFINITY, 0, 0, 0)), "-INF"),
        ROW((formatNumber<double>(NAN, 0, 0, 0)), "NAN"),
        ROW((formatDigits<int32_t>(42, 4, '0', 0)), "0042"),
        ROW((formatDigits<int32_t>(1234567, 0, 0, ' ')), "1 234 567"),
        ROW((formatDigits<double>(99.9, 3, ' ', 0)), " 99"),
    });
}

TEST(FormatNumber, EveryDigitCountAroundPowersOfTen) {
    // Compares 10^k - 1, 10^k and 10^k + 1 against std::to_string, with commas inserted every
    // three digits from the right (1000 gives '1,000').
    for (uint64_t power = 1;; power *= 10) {
        for (uint64_t value : {power - 1, power, power + 1}) {
            EXPECT_STREQ(formatNumber<uint64_t>(value, 0, '0', 0).c_str(), std::to_string(value).c_str());
            std::string grouped = std::to_string(value);
            for (int at = static_cast<int>(grouped.size()) - 3; at > 0; at -= 3)
                grouped.insert(at, ",");
            EXPECT_STREQ(formatNumber<uint64_t>(value, 0, '0', ',').c_str(), grouped.c_str());
        }
        // Stops at 10^19, the first power above UINT64_MAX / 10, before the next multiplication
        // would overflow.
        if (power > UINT64_MAX / 10) break;
    }
}

// Rounding is half away from zero on the value taken at 15 significant digits. So 2.675, whose
// double lies just below, gives 2.68, and 8.024999999999999 gives 8.03. Carries add digits
// ('1,000.00'), a negative value rounded to zero keeps its sign ('-0.00'), and exact zero prints
// as a bare '0'. Places of -1 selects the shortest form with at most 15 significant digits.
TEST(FormatFloat, FixedAndShortestForms) {
    expectTexts({
        ROW(formatFloat(2.999, 0, 2, 0), "3.00"),
        ROW(formatFloat(2.5, 0, 0, 0), "3"),
        ROW(formatFloat(-2.345, 0, 2, 0), "-2.35"),
        ROW(formatFloat(0.125, 0, 2, 0), "0.13"),
        ROW(formatFloat(-0.0001, 0, 2, 0), "-0.00"),
        ROW(formatFloat(1.5, 8, 1, 0), "     1.5"),
        ROW(formatFloat(0.0, 0, 2, 0), "0"),
        ROW(formatFloat(-0.0, 0, 2, 0), "0"),
        ROW(formatFloat(3.0, 0, 2, 0), "3.00"),
        ROW(formatFloat(0.001, 0, 2, 0), "0.00"),
        ROW(formatFloat(0.995, 0, 2, 0), "1.00"),
        ROW(formatFloat(1.995, 0, 2, 0), "2.00"),
        ROW(formatFloat(-0.995, 0, 2, 0), "-1.00"),
        ROW(formatFloat(9.9999, 0, 2, ','), "10.00"),
        ROW(formatFloat(999.999, 0, 2, ','), "1,000.00"),
        ROW(formatFloat(0.495, 0, 2, 0), "0.50"),
        ROW(formatFloat(2.9999999999999996, 0, 2, 0), "3.00"),
        ROW(formatFloat(1234.5678, 0, 3, 0), "1234.568"),
        ROW(formatFloat(1e20, 0, 2, 0), "100000000000000000000.00"),
        // Exact binary halves, and halves as the shortest form reads them.
        ROW(formatFloat(1.125, 0, 2, 0), "1.13"),
        ROW(formatFloat(0.625, 0, 2, 0), "0.63"),
        ROW(formatFloat(2.375, 0, 2, 0), "2.38"),
        ROW(formatFloat(-1.125, 0, 2, 0), "-1.13"),
        ROW(formatFloat(0.3165, 0, 3, 0), "0.317"),
        ROW(formatFloat(2.675, 0, 2, 0), "2.68"),
        ROW(formatFloat(11711.345, 0, 2, 0), "11711.35"),
        ROW(formatFloat(9460.205, 0, 2, 0), "9460.21"),
        ROW(formatFloat(8.024999999999999, 0, 2, 0), "8.03"),
        ROW(formatFloat(0.005, 0, 2, 0), "0.01"),
        ROW(formatFloat(999999.995, 0, 2, ','), "1,000,000.00"),
        ROW(formatFloat(1000000000000000.5, 0, 0, 0), "1000000000000001"),
        ROW(formatFloat(0.1, 0, 20, 0), "0.10000000000000000555"),
        ROW(formatFloat(0.30000000000000004, 0, -1, 0), "0.3"),
        ROW(formatFloat(2.0, 0, -1, 0), "2"),
        ROW(formatFloat(1234.5, 0, -1, 0), "1234.5"),
        ROW(formatFloat(0.0, 0, -1, 0), "0"),
        ROW(formatFloat(-0.25, 0, -1, 0), "-0.25"),
        ROW(formatFloat(1e-5, 0, -1, 0), "0.00001"),
        ROW(formatFloat(2.9999999999999996, 0, -1, 0), "3"),
        ROW(formatFloat(-2.9999999999999996, 0, -1, 0), "-3"),
        ROW(formatFloat(0.9999999999999999, 0, -1, 0), "1"),
        ROW(formatFloat(9.999999999999998, 0, -1, 0), "10"),
        ROW(formatFloat(1234.1, 0, -1, 0), "1234.1"),
        ROW(formatFloat(-100.7, 0, -1, 0), "-100.7"),
        ROW(formatFloat(123456789012.345678, 0, -1, 0), "123456789012.346"),
        ROW(formatFloat(0.09999999999999999, 0, -1, 0), "0.1"),
        ROW(formatFloat(1234567.0, 0, 0, ','), "1,234,567"),
        ROW(formatFloat(123.0, 0, 0, ','), "123"),
        ROW(formatFloat(INFINITY, 0, 2, 0), "INF"),
        ROW(formatFloat(-INFINITY, 6, -1, 0), "  -INF"),
        ROW(formatFloat(NAN, 0, 2, 0), "NAN"),
        ROW(formatFloat(-NAN, 0, -1, 0), "NAN"),
    });
}

// No exponent is ever used. The largest double prints its 309 integer digits plus '.00'.
// denorm_min prints as '0.', then 323 zeros, then 15 significant digits.
TEST(FormatFloat, ExtremeMagnitudesEndAndStayBounded) {
    STRING largest = formatFloat(std::numeric_limits<double>::max(), 0, 2, 0);
    EXPECT_EQ(largest.strlen(), 309u + 3u);
    EXPECT_TRUE(largest.beginsWith("179769313486"));
    EXPECT_TRUE(largest.endsWith(".00"));
    STRING tiniest = formatFloat(std::numeric_limits<double>::denorm_min(), 0, -1, 0);
    EXPECT_TRUE(tiniest.beginsWith("0.000"));
    EXPECT_TRUE(tiniest.endsWith("494065645841247")) << tiniest.c_str();
    EXPECT_EQ(tiniest.strlen(), 2u + 323u + 15u);
}

// Only the part from the point on, without sign. It is empty for a whole value, for one that
// rounds to whole (2.9999999999999996), and for NaN. A fraction that rounds to zero still gives
// '.00'.
TEST(FormatFraction, PlacesFromThePointOn) {
    expectTexts({
        ROW(formatFraction(1.0, 2), ""),
        ROW(formatFraction(0.001, 2), ".00"),
        ROW(formatFraction(0.5, 2), ".50"),
        ROW(formatFraction(-3.25, 3), ".250"),
        ROW(formatFraction(0.25, -1), ".25"),
        ROW(formatFraction(2.9999999999999996, -1), ""),
        ROW(formatFraction(NAN, 2), ""),
    });
}

// Unsigned conversion is expected to wrap modulo 2^32: 4294967296 gives 0 and 4294967297 gives 1.
// Empty text and a lone '+' give 0.
TEST(ConvertText, Unsigned) {
    struct Case {
        const char* text;
        int radix;
        unsigned expected;
    };
    const std::vector<Case> cases = {
        {"42", 10, 42},        {"+7", 10, 7},         {"ff", 16, 255},
        {"FF", 16, 255},       {"z", 36, 35},         {"777", 8, 511},
        {"", 10, 0},           {"+", 10, 0},          {"4294967295", 10, 4294967295u},
        {"4294967296", 10, 0}, {"4294967297", 10, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convertText<unsigned>(c.text, c.radix), c.expected) << c.text;
}

TEST(ConvertText, Signed) {
    struct Case {
        const char* text;
        int radix;
        int expected;
    };
    // Leading zeros do not count toward overflow, and a lone '-' gives 0.
    const std::vector<Case> cases = {
        {"2147483647", 10, 2147483647},
        {"-2147483648", 10, INT32_MIN},
        {"-17", 10, -17},
        {"+17", 10, 17},
        {"-ff", 16, -255},
        {"-", 10, 0},
        {"0000000000002147483647", 10, 2147483647},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convertText<int>(c.text, c.radix), c.expected) << c.text;
    EXPECT_EQ(convertText<int64_t>("-9223372036854775808", 10), INT64_MIN);
    EXPECT_EQ(convertText<int16_t>("-32768", 10), INT16_MIN);
}

TEST(ConvertText, TruthValues) {
    struct Case {
        const char* text;
        bool expected;
    };
    // t and true or f and false are accepted in any case; any other integer text is true unless it
    // is zero.
    const std::vector<Case> cases = {
        {"true", true},   {"T", true},  {"tRuE", true}, {"f", false},
        {"FALSE", false}, {"0", false}, {"2", true},    {"-1", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convertText<bool>(c.text, 10), c.expected) << c.text;
}

TEST(ConvertText, FloatingPoint) {
    struct Case {
        const char* text;
        double expected;
    };
    // A comma is accepted as the decimal point, and a missing integer or fraction part ('.25',
    // '7.') is allowed.
    const std::vector<Case> cases = {
        {"1,5", 1.5},         {"1.5", 1.5},   {"2.5e2", 250},   {"-2.5E-2", -0.025}, {"+12", 12},
        {".25", 0.25},        {"7.", 7},      {"1e308", 1e308}, {"1e-307", 1e-307},  {"0.1", 0.1},
        {"123.456", 123.456}, {"1e+3", 1000},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(convertText<double>(c.text, 10), c.expected) << c.text;
}

// Every refusal: its class and its whole message.
TEST(ConvertText, RefusalsNameTheText) {
    struct Case {
        const char* call;
        std::function<void()> convert;
        const std::type_info& type;
        const char* message;
    };
// The call is wrapped in a lambda that discards its result, so it runs only when the loop invokes
// it inside the try.
#define REFUSAL(call, type, message)                                                                         \
    {                                                                                                        \
#call, [] { (void)call; }, typeid(type), message                                                     \
    }
    // Messages quote the text trimmed of spaces. A minus sign for unsigned is a format error, not
    // underflow. For doubles the exponent is judged first: 1e309 and 1e-308 name the exponent,
    // 2e308 names the value, and an exponent too large for an integer raises IntegerOverflowError.
    // Null and empty text are shown as (null) and (empty).
    const std::vector<Case> cases = {
        REFUSAL((convertText<unsigned>("-1", 10)), BadNumericFormatError, "Bad Numeric Format: -1"),
        REFUSAL((convertText<unsigned>("12 ", 10)), BadNumericFormatError, "Bad Numeric Format: 12"),
        REFUSAL((convertText<unsigned>(" 12", 10)), BadNumericFormatError, "Bad Numeric Format: 12"),
        REFUSAL((convertText<unsigned>("19", 8)), BadNumericFormatError, "Bad Numeric Format: 19"),
        REFUSAL((convertText<unsigned>("1,000", 10)), BadNumericFormatError, "Bad Numeric Format: 1,000"),
        REFUSAL((convertText<unsigned>("12\xB2", 10)), BadNumericFormatError, "Bad Numeric Format: 12\xB2"),
        REFUSAL((convertText<int>("2147483648", 10)), IntegerOverflowError, "Integer Overflow: 2147483648"),
        REFUSAL((convertText<int>("-2147483649", 10)), IntegerUnderflowError,
                "Integer Underflow: -2147483649"),
        REFUSAL((convertText<int>("-4294967295", 10)), IntegerUnderflowError,
                "Integer Underflow: -4294967295"),
        REFUSAL((convertText<int>("4294967296", 10)), IntegerOverflowError, "Integer Overflow: 4294967296"),
        REFUSAL((convertText<int>("99999999999999999999", 10)), IntegerOverflowError,
                "Integer Overflow: 99999999999999999999"),
        REFUSAL((convertText<int>("99999999999x", 10)), BadNumericFormatError,
                "Bad Numeric Format: 99999999999x"),
        REFUSAL((convertText<int>("--1", 10)), BadNumericFormatError, "Bad Numeric Format: --1"),
        REFUSAL((convertText<int>("1e2", 10)), BadNumericFormatError, "Bad Numeric Format: 1e2"),
        REFUSAL((convertText<bool>("yes", 10)), BadNumericFormatError, "Bad Numeric Format: yes"),
        REFUSAL((convertText<bool>("3000000000", 10)), IntegerOverflowError, "Integer Overflow: 3000000000"),
        REFUSAL((convertText<double>("1e309", 10)), ExponentOverflowError, "Exponent Overflow: 1e309"),
        REFUSAL((convertText<double>("1e-308", 10)), ExponentUnderflowError, "Exponent Underflow: 1e-308"),
        REFUSAL((convertText<double>("2e308", 10)), FloatOverflowError, "Float Overflow: 2e308"),
        REFUSAL((convertText<double>("-2e308", 10)), FloatUnderflowError, "Float Underflow: -2e308"),
        REFUSAL((convertText<double>("1e99999999999", 10)), IntegerOverflowError,
                "Integer Overflow: 1e99999999999"),
        REFUSAL((convertText<double>("1.2.3", 10)), BadNumericFormatError, "Bad Numeric Format: 1.2.3"),
        REFUSAL((convertText<double>("1e2.5", 10)), BadNumericFormatError, "Bad Numeric Format: 1e2.5"),
        REFUSAL((convertText<double>("0x10", 10)), BadNumericFormatError, "Bad Numeric Format: 0x10"),
        REFUSAL((convertText<double>("inf", 10)), BadNumericFormatError, "Bad Numeric Format: inf"),
        REFUSAL((textToNumber<unsigned>(nullptr)), BadNumericFormatError, "Bad Numeric Format: (null)"),
        REFUSAL((textToNumber<unsigned>("")), BadNumericFormatError, "Bad Numeric Format: (empty)"),
        REFUSAL((STRING().toNumber<unsigned>()), BadNumericFormatError, "Bad Numeric Format: (empty)"),
        REFUSAL((STRING("x1").toNumberOrZero<unsigned>()), BadNumericFormatError, "Bad Numeric Format: x1"),
        REFUSAL((convertText<STRING>("1", 10)), InvalidConversionError, "Invalid Conversion"),
    };
#undef REFUSAL
    for (const Case& c : cases) {
        try {
            c.convert();
            ADD_FAILURE() << c.call << " raised nothing";
        } catch (const LibraryException& e) {
            EXPECT_EQ(typeid(e), c.type) << c.call;
            EXPECT_STREQ(e.what(), c.message) << c.call;
        }
    }
}

// toNumberOrZero gives 0 only for empty text; other bad text still throws, as the refusal for "x1"
// shows.
TEST(ConvertText, StringAccessors) {
    EXPECT_EQ(STRING("4711").toNumber<unsigned>(), 4711u);
    EXPECT_EQ(STRING("ff").toNumber<int>(16), 255);
    EXPECT_EQ(STRING().toNumberOrZero<unsigned>(), 0u);
    EXPECT_EQ(STRING("").toNumberOrZero<unsigned>(), 0u);
    EXPECT_EQ(STRING("12").toNumberOrZero<unsigned>(), 12u);
    EXPECT_EQ(textToNumber<int>("-5"), -5);
}

// The value rounded to 15 significant digits, as the standard library writes it.
double roundedTo15(double value) {
    char text[64];
    auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 14);
    double rounded = 0;
    std::from_chars(text, written.ptr, rounded);
    return rounded;
}

// The shortest form keeps 15 significant digits and pads large values with zeros instead of using
// an exponent. For example, 9007199254740993.0, stored as 2^53, prints as 9007199254740990.
// Reading the text back must match the original at 15 digits, including the extremes whose text is
// not fixed here.
TEST(FormatFloat, TheShortestFormIsExactAndReadsBack) {
    const double largest = std::numeric_limits<double>::max();
    const struct {
        double value;
        const char* text; // null: only the reading back is checked
    } cases[] = {
        {99999999999999.984, "100000000000000"},
        {562949953684064.88, "562949953684065"},
        {123456789012345.6, "123456789012346"},
        {1e14, "100000000000000"},
        {1e15, "1000000000000000"},
        {9007199254740993.0, "9007199254740990"},
        {9007199254740991.0, "9007199254740990"},
        {9007199254740992.0, "9007199254740990"},
        {1e23, "100000000000000000000000"},
        {-1e23, "-100000000000000000000000"},
        {18446744073709551616.0, "18446744073709600000"},
        {largest, nullptr},
        {-largest, nullptr},
        {1.5e308, nullptr},
        {std::numeric_limits<double>::min(), nullptr},
        {std::numeric_limits<double>::denorm_min(), nullptr},
        {3 * std::numeric_limits<double>::denorm_min(), nullptr},
        {0.1, "0.1"},
        {1.0 / 3, "0.333333333333333"},
        {-2.0 / 3, "-0.666666666666667"},
        {12345678901234.56, "12345678901234.6"},
    };
    for (const auto& c : cases) {
        const STRING text = formatFloat(c.value, 0, -1, 0);
        SCOPED_TRACE(text.c_str());
        if (c.text) {
            EXPECT_STREQ(text.c_str(), c.text);
        }
        const double back = convertText<double>(text.c_str(), 10);
        EXPECT_EQ(roundedTo15(back), roundedTo15(c.value));
    }
    EXPECT_STREQ(formatFloat(-largest, 0, -1, 0).c_str(),
                 ("-17976931348623157" + std::string(292, '0')).c_str());
    EXPECT_STREQ(formatFloat(1e23, 0, -1, ',').c_str(), "100,000,000,000,000,000,000,000");
}

// With fixed places, the integer part is printed exactly even past 2^64: 1e23 is stored as
// 99999999999999991611392. Reading the largest double's full digits back gives that double
// exactly.
TEST(FormatFloat, BeyondSixtyFourBitsTheIntegerPartIsExact) {
    expectTexts({
        ROW(formatFloat(1e23, 0, 2, 0), "99999999999999991611392.00"),
        ROW(formatFloat(-1e23, 0, 0, '.'), "-99.999.999.999.999.991.611.392"),
        ROW(formatFloat(36893488147419103232.0, 0, 1, 0), "36893488147419103232.0"),
    });
    const STRING largest = formatFloat(std::numeric_limits<double>::max(), 0, 0, 0);
    EXPECT_EQ(convertText<double>(largest.c_str(), 10), std::numeric_limits<double>::max());
}

TEST(Numbers, RoundTripThroughTheShortestForm) {
    // These values need fewer than 15 significant digits, so the shortest text must read back to
    // the same double.
    for (double value : {0.1, 1.25, -7.5, 1234.5, 0.001953125, 299792.458, 1e-10}) {
        STRING text = formatFloat(value, 0, -1, 0);
        EXPECT_DOUBLE_EQ(convertText<double>(text.c_str(), 10), value) << text.c_str();
    }
}

} // namespace

// Expected rule: skip leading spaces, read an optional sign and digits, and stop at the first
// other character. No digits gives 0. Values beyond the int64 range clamp to its limits instead of
// throwing.
TEST(LeadingNumber, ReadsTheDigitsAtTheStart) {
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t smallest = std::numeric_limits<std::int64_t>::min();
    const struct {
        const char* text;
        std::int64_t value;
    } cases[] = {
        {"8081", 8081},
        {"8081x", 8081},
        {"  42 7", 42},
        {"-12", -12},
        {"+7a", 7},
        {"x8081", 0},
        {"", 0},
        {"-", 0},
        {"99999999999999999999", largest},
        // The ends of the range, and one beyond each.
        {"9223372036854775807", largest},
        {"9223372036854775808", largest},
        {"-9223372036854775808", smallest},
        {"-9223372036854775809", smallest},
        {"-99999999999999999999", smallest},
        // Past the range of an int, as a chart's settings may be.
        {"4294967296", 4294967296},
    };
    for (const auto& c : cases)
        EXPECT_EQ(leadingNumber(c.text), c.value) << c.text;
}
