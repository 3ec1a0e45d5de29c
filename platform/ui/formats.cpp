#include "platform/ui/formats.h"

#include "core/charset.h"
#include "core/numbers.h"
#include "platform/db/datetext.h"

#include <algorithm>

namespace vesk::ui {

namespace {

[[noreturn]] void refuse(const STRING& text, const char* what) {
    throw db::ConvertError("'" + text + "' is not a valid " + what);
}

STRING trimmed(const STRING& text) {
    STRING copy = text;
    return copy.stripBlanks();
}

} // namespace

// The database layer reads and writes field values in the same German forms,
// so dates and times have one implementation, there.
STRING Format::date(double dateTime) {
    return db::dateText(dateTime);
}

STRING Format::time(double dateTime) {
    return db::timeText(dateTime);
}

STRING Format::dateTime(double dateTime) {
    return db::dateTimeText(dateTime);
}

STRING Format::number(double value) {
    return formatFloat(value, 0, -1, 0).replaceChar('.', ',');
}

STRING Format::currency(double value) {
    // Grouped with blanks first, so that the two separators can swap roles. The
    // number text writes an exact zero without places.
    STRING text = value == 0 ? STRING("0.00") : formatFloat(value, 0, 2, ' ');
    return text.replaceChar('.', ',').replaceChar(' ', '.') + " €"_ansi;
}

double Format::toDate(const STRING& text) {
    if (text.searchChar(':') >= 0) refuse(text, "date");
    return db::textToDateTime(text);
}

double Format::toTime(const STRING& text) {
    return db::textToTime(text);
}

double Format::toDateTime(const STRING& text) {
    return db::textToDateTime(text);
}

double Format::toNumber(const STRING& text) {
    const STRING t = trimmed(text);
    const bool hasDigit =
        std::any_of(t.c_str(), t.c_str() + t.strlen(), [](char c) { return c >= '0' && c <= '9'; });
    if (!hasDigit || t.searchChar('.') >= 0) refuse(text, "floating point value");
    try {
        return textToNumber<double>(t.c_str());
    } catch (const BadNumericFormatError&) {
        refuse(text, "floating point value");
    }
}

} // namespace vesk::ui
