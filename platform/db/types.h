#pragma once
// Field types, data-set states and the value of one field, as the data-set
// model passes them between the drivers, the buffers and the fields.

#include "core/strings.h"

#include <cstdint>
#include <string>
#include <variant>

namespace vesk::db {

// The field types the engines deliver, named as in the VCL.
enum FieldType {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftLargeint,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftDate,
    ftTime,
    ftDateTime,
    ftBlob,
    ftMemo,
};

enum FieldKind { fkData, fkCalculated, fkLookup };

enum DataSetState { dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter };

// A date-time as a day count since 30 December 1899, the time of day as fraction.
struct DayCount {
    double days = 0;
    // A calendar day without its time (a date parameter): the engines bind it
    // in their date form, so that it compares equal to a date of that day.
    bool dateOnly = false;
    bool operator==(const DayCount&) const = default;
};

// One field's value: NULL, an integer, a floating-point number, a date-time,
// text (the library's STRING) or the bytes of a blob. Empty text is NULL.
class Value {
public:
    Value() = default;
    Value(int64_t v) : data(v) {}
    Value(int v) : data(int64_t(v)) {}
    Value(bool v) : data(int64_t(v)) {}
    Value(double v) : data(v) {}
    Value(DayCount v) : data(v) {}
    Value(const STRING& v) {
        if (!v.isEmpty()) data = v;
    }
    Value(const char* v) : Value(STRING(v)) {}
    static Value blob(std::string bytes) {
        Value v;
        if (!bytes.empty()) v.data = std::move(bytes);
        return v;
    }

    bool isNull() const { return data.index() == 0; }
    bool isInteger() const { return data.index() == 1; }
    bool isFloat() const { return data.index() == 2; }
    bool isDateTime() const { return data.index() == 3; }
    bool isText() const { return data.index() == 4; }
    bool isBlob() const { return data.index() == 5; }

    int64_t integer() const { return std::get<int64_t>(data); }
    double real() const { return std::get<double>(data); }
    double dayCount() const { return std::get<DayCount>(data).days; }
    bool isDateOnly() const { return isDateTime() && std::get<DayCount>(data).dateOnly; }
    const STRING& text() const { return std::get<STRING>(data); }
    const std::string& bytes() const { return std::get<std::string>(data); }

    // Exact comparison of kind and content (text compared byte by byte).
    bool operator==(const Value& other) const;

private:
    std::variant<std::monostate, int64_t, double, DayCount, STRING, std::string> data;
};

// The text a value reads as in the engine's storage form: UTF-8 text is
// decoded to Windows-1252 when every character fits, else kept as UTF-8.
STRING textFromEngine(const char* utf8, size_t length);
// The UTF-8 bytes of a STRING, for the engine.
std::string textToEngine(const STRING& text);
// Whether a STRING's own bytes are those UTF-8 bytes already.
bool inEngineForm(const STRING& text);

// A double as text for the engine and back, the same whatever the locale:
// the shortest text that reads back to the same value, "." as decimal point.
std::string machineText(double value);
// Reads what machineText and the engines write ("2.5", "1e-05", "Infinity",
// "NaN"); a text that is not a number raises a DatabaseError.
double machineNumber(const char* text);

} // namespace vesk::db
