#pragma once
// Numbers to text and text to numbers, independent of any locale: "." is the
// decimal point and digits are grouped only when a group character is given.
//
// Writing: an infinity is written "INF" or "-INF" and NaN "NAN"; formatFloat
// fills these with blanks to its width like any other text, formatNumber adds
// no fill to them. Rounding carries into the integer part (2.9999999999999996 in
// the shortest form gives "3"), and a fixed precision always gives that many
// places for a value that is not exactly zero (0.995 with two places: "1.00").
//
// Reading: no white space, no thousands separators, no trailing characters. Each
// refusal raises an error of the BadNumericFormatError family whose message ends
// in ": " and the whole text, trimmed. Signed targets refuse any text out of their
// range; unsigned targets wrap around (modulo 2^32 for 32-bit values).

#include "core/errors.h"
#include "core/strings.h"

#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace vesk {

namespace detail {
STRING integerText(uint64_t magnitude, bool negative, int width, char padChar, char groupChar);
STRING doubleText(double value, bool withSign, int width, char padChar, char groupChar);

template <std::integral T> uint64_t magnitudeOf(T value) {
    if constexpr (std::is_signed_v<T>)
        if (value < 0) return 0 - static_cast<uint64_t>(value);
    return static_cast<uint64_t>(value);
}

template <std::integral T> bool isNegative(T value) {
    if constexpr (std::is_signed_v<T>)
        return value < 0;
    else
        return false;
}

uint64_t convertUnsigned(const char* text, int radix);
// subject is the text that a refusal names (the digits may start inside it).
int64_t convertSigned(const char* digits, int radix, uint64_t maxValue, const char* subject);
bool convertTruth(const char* text, int radix);
long double convertFloat(const char* text, int maxExponent10, int minExponent10, long double maxValue);
} // namespace detail

template <typename T>
concept FormattableNumber = std::integral<T> || std::same_as<T, double>;

// The digits of |value|, with width - length fill characters in front (none when
// padChar is NUL); a double gives the digits of its integer part.
template <FormattableNumber T> STRING formatDigits(T value, int width, char padChar, char groupChar) {
    if constexpr (std::same_as<T, double>)
        return detail::doubleText(value, false, width, padChar, groupChar);
    else
        return detail::integerText(detail::magnitudeOf(value), false, width, padChar, groupChar);
}

// formatDigits with a "-" for a negative value: with '0' or NUL as fill character
// the fill follows the sign ("-0042"), with any other it precedes it ("  -42").
template <FormattableNumber T> STRING formatNumber(T value, int width, char padChar, char groupChar) {
    if constexpr (std::same_as<T, double>)
        return detail::doubleText(value, true, width, padChar, groupChar);
    else
        return detail::integerText(detail::magnitudeOf(value), detail::isNegative(value), width, padChar,
                                   groupChar);
}

// The plain decimal digits of an integer, "-" in front when negative.
template <std::integral T> STRING decimal(T value) {
    return formatNumber(value, 0, '\0', '\0');
}

// precision >= 0: that many places, rounded half away from zero; an exact zero
// gives "0". precision < 0: the shortest form with at most 15 places (15
// significant digits below 1), without trailing zeros. Blanks fill to width.
STRING formatFloat(double value, int width, int precision, char groupChar);

// The fraction part of |value| from the "." on; empty when it has none.
STRING formatFraction(double value, int precision);

// The number at the start of a typed or read text: leading blanks skipped, an
// optional sign, then the digits up to the first other character; 0 when there
// are none. A number beyond the 64-bit range gives the nearest limit.
int64_t leadingNumber(const STRING& text);

// bool: "T", "TRUE", "F", "FALSE" in any case, else a 32-bit integer, true when
// not 0. Integers: digits of the radix (letters from 10, any case) after one "+",
// or "-" for signed types. Floating point: decimal, "." or "," as separator,
// an exponent after "E" or "e". Any other type raises InvalidConversionError.
// text must not be null; an empty text gives 0.
template <typename T> T convertText(const char* text, int radix) {
    if constexpr (std::same_as<T, bool>)
        return detail::convertTruth(text, radix);
    else if constexpr (std::unsigned_integral<T>)
        return static_cast<T>(detail::convertUnsigned(text, radix));
    else if constexpr (std::signed_integral<T>)
        return static_cast<T>(detail::convertSigned(text, radix, std::numeric_limits<T>::max(), text));
    else if constexpr (std::floating_point<T>)
        return static_cast<T>(detail::convertFloat(text, std::numeric_limits<T>::max_exponent10,
                                                   std::numeric_limits<T>::min_exponent10,
                                                   std::numeric_limits<T>::max()));
    else
        throw InvalidConversionError();
}

// convertText that refuses a null text ("(null)") and an empty one ("(empty)").
template <typename T> T textToNumber(const char* text, int radix = 10) {
    if (!text) throw BadNumericFormatError(nullTextDetail);
    if (!*text) throw BadNumericFormatError(emptyTextDetail);
    return convertText<T>(text, radix);
}

template <typename T> T STRING::toNumber(int radix) const {
    return textToNumber<T>(c_str(), radix);
}

template <typename T> T STRING::toNumberOrZero(int radix) const {
    return isEmpty() ? T(0) : convertText<T>(c_str(), radix);
}

} // namespace vesk
