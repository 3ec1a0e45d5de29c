#include "platform/ui/fieldtext.h"

#include "core/numbers.h"
#include "platform/ui/formats.h"

#include <cmath>

namespace vesk::ui {

namespace {

bool isNumber(db::FieldType type) {
    return type == db::ftFloat || type == db::ftCurrency;
}

// The value written by a "#.##"-style display format.
STRING formatted(double value, const STRING& format) {
    const int point = format.searchChar('.');
    if (point < 0) return Format::number(std::round(value));
    const STRING places = format.rightString(static_cast<int>(format.strlen()) - point - 1);
    STRING text = formatFloat(value, 0, static_cast<int>(places.strlen()), 0);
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
    if (isNumber(field.dataType()) && !trimmed.isEmpty())
        field.setAsFloat(Format::toNumber(trimmed));
    else if (field.dataType() == db::ftBoolean && (trimmed == "Ja" || trimmed == "Nein"))
        field.setAsBoolean(trimmed == "Ja");
    else
        field.setAsString(text);
}

} // namespace vesk::ui
