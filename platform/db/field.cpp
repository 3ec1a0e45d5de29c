/*
 * Converts values between the forms a field's type keeps and the forms callers hand in: integers,
 * floats, booleans, day counts, text and bytes. The free valueAs readers accept any kind of value
 * and read NULL as 0 or false. Text or another kind that does not read raises ConvertError quoting
 * it. Field itself stores no value: value and setValue go through the owning data set's readField
 * and writeField, and the typed getters, setAsString, textOf and convert all build on those and
 * the readers.
 */
#include "platform/db/field.h"

#include "platform/db/dataset.h"
#include "platform/db/datetext.h"

#include "core/numbers.h"

#include <cmath>

namespace vesk::db {

namespace {

// Never returns; each reader below ends here for a value it cannot read.
[[noreturn]] void notA(const STRING& text, const char* what) {
    throw ConvertError("'" + text + "' is not a valid " + what);
}

// Blanks around the number are dropped before reading, but the message quotes the text as given; a
// MathError from the number reader becomes ConvertError.
int64_t textAsInteger(const STRING& text) {
    STRING t = text;
    t.stripBlanks();
    try {
        return textToNumber<int64_t>(t.c_str());
    } catch (const MathError&) {
        notA(text, "integer value");
    }
}

double textAsFloat(const STRING& text) {
    STRING t = text;
    t.stripBlanks();
    try {
        return textToNumber<double>(t.c_str());
    } catch (const MathError&) {
        notA(text, "floating point value");
    }
}

// Engine storage text is tried first in the ISO form "YYYY-MM-DD HH:MM"; anything else must read
// in the German "d.M.yyyy" form, or textToDateTime raises ConvertError.
double textAsDateTime(const STRING& text) {
    double days = 0;
    if (parseIsoText(text.c_str(), text.strlen(), days)) return days;
    return textToDateTime(text);
}

// Booleans count as integers here, so convert stores them as 0 or 1.
bool isIntegerType(FieldType t) {
    return t == ftSmallint || t == ftInteger || t == ftLargeint || t == ftBoolean;
}

bool isDateType(FieldType t) {
    return t == ftDate || t == ftTime || t == ftDateTime;
}

} // namespace

int64_t valueAsInteger(const Value& v) {
    if (v.isNull()) return 0;
    if (v.isInteger()) return v.integer();
    // A float rounds to the nearest whole in the current rounding mode; a day count is truncated
    // toward zero, so 45000.75 gives 45000 and the time of day is lost.
    if (v.isFloat()) return static_cast<int64_t>(std::nearbyint(v.real()));
    if (v.isDateTime()) return static_cast<int64_t>(v.dayCount());
    if (v.isText()) return textAsInteger(v.text());
    // Any other kind, such as bytes, is refused with its bytes up to the first NUL quoted.
    notA(STRING(v.bytes().c_str()), "integer value");
}

double valueAsFloat(const Value& v) {
    if (v.isNull()) return 0;
    if (v.isInteger()) return static_cast<double>(v.integer());
    if (v.isFloat()) return v.real();
    if (v.isDateTime()) return v.dayCount();
    if (v.isText()) return textAsFloat(v.text());
    notA(STRING(v.bytes().c_str()), "floating point value");
}

bool valueAsBoolean(const Value& v) {
    if (v.isNull()) return false;
    if (v.isInteger()) return v.integer() != 0;
    if (v.isFloat()) return v.real() != 0;
    // A date-time or byte value is not read as a boolean; it is refused with an empty quote.
    if (v.isText()) {
        STRING t = v.text();
        t.stripBlanks();
        try {
            return convertText<bool>(t.c_str(), 10);
        } catch (const MathError&) {
            notA(v.text(), "boolean value");
        }
    }
    notA(STRING(), "boolean value");
}

double valueAsDateTime(const Value& v) {
    if (v.isNull()) return 0;
    if (v.isDateTime()) return v.dayCount();
    // Integers and floats are taken as day counts already; text goes through the ISO-then-German
    // reading.
    if (v.isInteger()) return static_cast<double>(v.integer());
    if (v.isFloat()) return v.real();
    if (v.isText()) return textAsDateTime(v.text());
    notA(STRING(), "date and time");
}

Field::Field(DataSet& dataSet, const STRING& name, FieldType type, int size, FieldKind kind)
    : owner(&dataSet), name(name), type(type), length(size), kind(kind) {}

// Scans the owner's fields comparing addresses; -1 when this field is not among them.
int Field::index() const {
    for (int i = 0; i < owner->fieldCount(); ++i)
        if (&owner->field(i) == this) return i;
    return -1;
}

int Field::displayWidth() const {
    // An explicit width wins. Otherwise the width fits the longest text of the type, e.g. 11 for
    // "-2147483648", 19 for "dd.MM.yyyy hh:mm:ss" and 5 for "False". A string of unknown size gets
    // 20.
    if (width_ > 0) return width_;
    switch (type) {
    case ftString:
        return length > 0 ? length : 20;
    case ftSmallint:
        return 6;
    case ftInteger:
        return 11;
    case ftLargeint:
        return 15;
    case ftBoolean:
        return 5;
    case ftDate:
        return 10;
    case ftTime:
        return 8;
    case ftDateTime:
        return 19;
    default:
        return 10;
    }
}

Field& Field::setVisible(bool on) {
    shown = on;
    // The data set is told through dataChanged so that its controls can take the change.
    owner->dataChanged();
    return *this;
}

Field& Field::setLookup(const STRING& keyFields, DataSet& lookupDataSet, const STRING& lookupKeyFields,
                        const STRING& lookupResultField) {
    keys = keyFields;
    // Only a pointer is kept, so the lookup data set must outlive this field's use of it.
    lookupSet = &lookupDataSet;
    lookupKeys = lookupKeyFields;
    lookupResult = lookupResultField;
    return *this;
}

Value Field::value() const {
    return owner->readField(*this);
}

void Field::setValue(const Value& v) {
    owner->writeField(*this, v);
}

void Field::setAsString(const STRING& text) {
    // Empty text clears the field to NULL rather than storing an empty string or 0.
    if (text.isEmpty()) {
        setValue(Value());
        return;
    }
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftLargeint:
        setValue(Value(textAsInteger(text)));
        break;
    case ftBoolean:
        // Boolean text is read as valueAsBoolean reads it and stored as the integer 0 or 1.
        setValue(Value(int64_t(valueAsBoolean(Value(text)))));
        break;
    case ftFloat:
    case ftCurrency:
        setValue(Value(textAsFloat(text)));
        break;
    case ftDate:
    case ftDateTime:
        setValue(Value(DayCount{textAsDateTime(text)}));
        break;
    // A time field takes only "h:mm" or "h:mm:ss" through textToTime; the ISO form is not tried.
    case ftTime:
        setValue(Value(DayCount{textToTime(text)}));
        break;
    default:
        setValue(Value(text));
        break;
    }
}

int64_t Field::asLargeInt() const {
    return valueAsInteger(value());
}

double Field::asFloat() const {
    return valueAsFloat(value());
}

bool Field::asBoolean() const {
    return valueAsBoolean(value());
}

double Field::asDateTime() const {
    return valueAsDateTime(value());
}

STRING Field::textOf(const Value& v) const {
    return valueText(type, v);
}

STRING valueText(FieldType type, const Value& v) {
    // NULL is the empty text for every type, before the type is looked at.
    if (v.isNull()) return STRING();
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftLargeint:
        return decimal(valueAsInteger(v));
    case ftBoolean:
        return valueAsBoolean(v) ? "True" : "False";
    case ftFloat:
    case ftCurrency:
        return formatFloat(valueAsFloat(v), 0, -1, 0);
    case ftDate:
        return dateText(valueAsDateTime(v));
    case ftTime:
        return timeText(valueAsDateTime(v));
    case ftDateTime:
        return dateTimeText(valueAsDateTime(v));
    default:
        break;
    }
    if (v.isText()) return v.text();
    if (v.isBlob()) return STRING(v.bytes().c_str());
    if (v.isInteger()) return decimal(v.integer());
    if (v.isDateTime()) return dateTimeText(v.dayCount());
    return formatFloat(v.real(), 0, -1, 0);
}

Value Field::convert(const Value& v) const {
    if (v.isNull()) return v;
    if (isIntegerType(type))
        return type == ftBoolean ? Value(int64_t(valueAsBoolean(v))) : Value(valueAsInteger(v));
    if (type == ftFloat || type == ftCurrency) return Value(valueAsFloat(v));
    if (isDateType(type)) {
        double days = valueAsDateTime(v);
        // A date drops the time and a time drops the day, both by floor: 45000.75 gives 45000 or
        // 0.75, and -1.25 gives -2 or 0.75.
        if (type == ftDate) days = std::floor(days);
        if (type == ftTime) days -= std::floor(days);
        return Value(DayCount{days});
    }
    // A blob keeps byte values as they are; any other value becomes its text, passed through
    // textToEngine.
    if (type == ftBlob) return v.isBlob() ? v : Value::blob(textToEngine(textOf(v)));
    STRING text = textOf(v);
    // A string longer than the field's size is cut to that many characters, e.g. size 5 turns
    // "ABCDEFG" into "ABCDE"; UTF-8 text is never cut here.
    if (type == ftString && length > 0 && static_cast<int>(text.strlen()) > length &&
        text.getCharSet() != CHARSET_UTF8)
        text = text.leftString(length);
    return Value(text);
}

} // namespace vesk::db
