/*
 * Turns field values into the texts that grid cells and edit controls show, and turns typed text
 * back into field values. displayText and editText choose a rendering by the field's data type:
 * Format for plain numbers and money, formatted for a display format, "Ja"/"Nein" for booleans,
 * and the field's own textOf for everything else. setFieldText trims the input and sends numeric
 * fields through typedNumber. typedNumber strips a trailing euro sign, normalises German digits
 * with machineDigits and converts them, throwing db::ConvertError with a German message when any
 * step fails.
 */
#include "platform/ui/fieldtext.h"

#include "core/charset.h"
#include "core/numbers.h"
#include "platform/db/datetext.h"
#include "platform/ui/formats.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace vesk::ui {

namespace {

bool isNumber(db::FieldType type) {
    return type == db::ftFloat || type == db::ftCurrency;
}

bool isWholeNumber(db::FieldType type) {
    return type == db::ftSmallint || type == db::ftInteger || type == db::ftLargeint;
}

bool allDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Digits grouped by points in threes: "1.000", "12.345.678".
bool groupedDigits(const std::string& text) {
    size_t start = 0;
    // Each pass takes the group up to the next point; once no point is left, the rest is the last
    // group. For "12.345.678" the groups are "12", "345" and "678", so it returns true. For "1.00"
    // the second group has two digits, so it returns false.
    for (size_t point = text.find('.');; point = text.find('.', start)) {
        const std::string group = text.substr(start, point == std::string::npos ? point : point - start);
        if (!allDigits(group) || group.size() > 3 || (start > 0 && group.size() != 3)) return false;
        if (point == std::string::npos) return true;
        start = point + 1;
    }
}

// The digits of a number as people type it in German: "1.000,50", "1000,50",
// "20", and a point for the comma where it cannot group thousands ("1000.50",
// "2.5"); with a sign before them. Empty for anything else.
std::optional<std::string> machineDigits(std::string text) {
    std::string sign;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        if (text[0] == '-') sign = "-";
        text.erase(0, 1);
    }
    const size_t comma = text.find(',');
    std::string whole = text.substr(0, comma);
    std::string fraction = comma == std::string::npos ? std::string() : text.substr(comma + 1);
    // A comma needs digits after it, so "20," is rejected because allDigits is false for the empty
    // fraction.
    if (comma != std::string::npos && !allDigits(fraction)) return std::nullopt;
    if (whole.find('.') != std::string::npos) {
        // "1.000" without a comma counts as grouped and reads as 1000, not as a decimal.
        if (groupedDigits(whole)) {
            whole.erase(std::remove(whole.begin(), whole.end(), '.'), whole.end());
        } else if (comma == std::string::npos && whole.find('.') == whole.rfind('.')) {
            fraction = whole.substr(whole.find('.') + 1);
            whole.erase(whole.find('.'));
            if (!allDigits(fraction)) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (!allDigits(whole)) return std::nullopt;
    // For "-1.000,50" the sign is "-", whole "1.000" loses its point, and the fraction is "50", so
    // the result is "-1000.50".
    return sign + whole + (fraction.empty() ? "" : "." + fraction);
}

// A number typed into the field's cell; a money cell also takes the euro sign it shows.
db::Value typedNumber(const db::Field& field, const STRING& typed) {
    std::string text = typed.c_str();
    const std::string euro = STRING("€"_ansi).c_str();
    if (field.dataType() == db::ftCurrency && text.size() > euro.size() &&
        text.compare(text.size() - euro.size(), euro.size(), euro) == 0) {
        text.erase(text.size() - euro.size());
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
    }
    const std::optional<std::string> digits = machineDigits(text);
    const bool whole = isWholeNumber(field.dataType());
    // A whole-number field refuses a fraction: "2,5" gives "2.5", which skips the conversion and
    // throws.
    if (digits && (!whole || digits->find('.') == std::string::npos)) {
        try {
            if (whole) return db::Value(textToNumber<int64_t>(digits->c_str()));
            return db::Value(textToNumber<double>(digits->c_str()));
        } catch (const MathError&) {
        }
    }
    // Text that is not a number and a conversion that raises MathError both end in this error,
    // which quotes the untrimmed input and the field's label.
    throw db::ConvertError("'" + typed + "' ist keine gültige "_ansi + (whole ? "ganze Zahl" : "Zahl") +
                           " für "_ansi + field.displayLabel());
}

// The value written by a "#.##"-style display format.
STRING formatted(double value, const STRING& format) {
    const int point = format.searchChar('.');
    // A format without '.' shows the value rounded to a whole number.
    if (point < 0) return Format::number(std::round(value));
    const STRING places = format.rightString(static_cast<int>(format.strlen()) - point - 1);
    STRING text = formatFloat(value, 0, static_cast<int>(places.strlen()), 0);
    // If the number text has no point, the format's count of zeros is appended, so every place
    // starts filled.
    if (text.searchChar('.') < 0) text += "." + STRING('0', static_cast<int>(places.strlen()));
    // Trailing zeros go as far as the '#' places at the end of the format reach.
    for (int i = static_cast<int>(places.strlen()) - 1; i >= 0 && places[i] == '#' && text.endsWith("0"); --i)
        text = text.leftString(static_cast<int>(text.strlen()) - 1);
    return text.stripTrailingChar('.').replaceChar('.', ',');
}

// A yes/no value in the interface's language.
STRING yesNo(const db::Value& value) {
    return db::valueAsBoolean(value) ? "Ja" : "Nein";
}

} // namespace

STRING displayText(const db::Field& field, const db::Value& value) {
    if (value.isNull()) return STRING();
    // Money with a display format skips this and goes to formatted below, with no euro sign.
    if (field.dataType() == db::ftCurrency && field.displayFormat().isEmpty())
        return Format::currency(db::valueAsFloat(value));
    if (field.dataType() == db::ftBoolean) return yesNo(value);
    if (field.dataType() == db::ftFloat || field.dataType() == db::ftCurrency)
        return field.displayFormat().isEmpty() ? Format::number(db::valueAsFloat(value))
                                               : formatted(db::valueAsFloat(value), field.displayFormat());
    return field.textOf(value);
}

STRING editText(const db::Field& field, const db::Value& value) {
    if (value.isNull()) return STRING();
    if (field.dataType() == db::ftBoolean) return yesNo(value);
    return isNumber(field.dataType()) ? Format::number(db::valueAsFloat(value)) : field.textOf(value);
}

void setFieldText(db::Field& field, const STRING& text) {
    STRING trimmed = text;
    trimmed.stripBlanks();
    // Empty text for a numeric field, and any boolean text other than exactly "Ja" or "Nein", goes
    // to setAsString as the original, untrimmed text.
    if ((isNumber(field.dataType()) || isWholeNumber(field.dataType())) && !trimmed.isEmpty())
        field.setValue(typedNumber(field, trimmed));
    else if (field.dataType() == db::ftBoolean && (trimmed == "Ja" || trimmed == "Nein"))
        field.setAsBoolean(trimmed == "Ja");
    else
        field.setAsString(text);
}

} // namespace vesk::ui
