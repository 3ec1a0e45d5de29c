#pragma once
// One field of a data set: a column of its rows (data), a value computed for
// each row by the data set's calc handler (calculated), or a value looked up
// in another data set by a key (lookup). Reading and writing go to the data
// set's active record: the current row, the row being edited or inserted, the
// search key, or the row being calculated or filtered.

#include "platform/db/types.h"

#include "core/strings.h"

#include <cstdint>

namespace vesk::db {

class DataSet;

class Field {
public:
    Field(DataSet& dataSet, const STRING& name, FieldType type, int size, FieldKind kind);
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    DataSet& dataSet() const { return *owner; }
    const STRING& fieldName() const { return name; }
    FieldType dataType() const { return type; }
    int size() const { return length; }
    FieldKind fieldKind() const { return kind; }
    // Position among the data set's fields, from 0.
    int index() const;

    // Display properties for the controls; the label is the name unless set.
    STRING displayLabel() const { return label.isEmpty() ? name : label; }
    Field& setDisplayLabel(const STRING& text) {
        label = text;
        return *this;
    }
    // In characters; by default the size of a string, else a width for the type.
    int displayWidth() const;
    Field& setDisplayWidth(int width) {
        width_ = width;
        return *this;
    }
    const STRING& displayFormat() const { return format; }
    Field& setDisplayFormat(const STRING& text) {
        format = text;
        return *this;
    }
    bool visible() const { return shown; }
    Field& setVisible(bool on);
    // A post refuses a required data field that is NULL.
    bool required() const { return mandatory; }
    Field& setRequired(bool on) {
        mandatory = on;
        return *this;
    }
    // A read-only field refuses writes; it can be switched while the data set is open.
    bool readOnly() const { return locked; }
    Field& setReadOnly(bool on) {
        locked = on;
        return *this;
    }

    // Lookup fields: keyFields of this data set (";"-separated) are looked up
    // as lookupKeyFields in lookupDataSet, giving its lookupResultField.
    Field& setLookup(const STRING& keyFields, DataSet& lookupDataSet, const STRING& lookupKeyFields,
                     const STRING& lookupResultField);
    const STRING& keyFields() const { return keys; }
    DataSet* lookupDataSet() const { return lookupSet; }
    const STRING& lookupKeyFields() const { return lookupKeys; }
    const STRING& lookupResultField() const { return lookupResult; }

    bool isNull() const { return value().isNull(); }
    Value value() const;
    void setValue(const Value& v);
    void clear() { setValue(Value()); }

    // By type: the text, decimal digits, "True"/"False", the shortest number text
    // ("." as decimal point), "dd.MM.yyyy", "hh:mm:ss", "dd.MM.yyyy hh:mm:ss"
    // (the date alone at midnight); NULL is the empty text.
    STRING asString() const { return textOf(value()); }
    void setAsString(const STRING& text);
    int32_t asInteger() const { return static_cast<int32_t>(asLargeInt()); }
    void setAsInteger(int32_t v) { setValue(Value(int64_t(v))); }
    int64_t asLargeInt() const;
    void setAsLargeInt(int64_t v) { setValue(Value(v)); }
    double asFloat() const;
    void setAsFloat(double v) { setValue(Value(v)); }
    double asCurrency() const { return asFloat(); }
    void setAsCurrency(double v) { setAsFloat(v); }
    bool asBoolean() const;
    void setAsBoolean(bool v) { setValue(Value(int64_t(v))); }
    // A day count; NULL reads as 0.
    double asDateTime() const;
    void setAsDateTime(double days) { setValue(Value(DayCount{days})); }

    // The text asString gives for a value of this field (grids read rows this way).
    STRING textOf(const Value& v) const;
    // The value in the form this field's type keeps (text, integer, float, day count, bytes).
    Value convert(const Value& v) const;

private:
    friend class DataSet;

    DataSet* owner;
    STRING name;
    FieldType type;
    int length;
    FieldKind kind;
    STRING label;
    int width_ = 0;
    STRING format;
    bool shown = true;
    bool mandatory = false;
    bool locked = false;
    STRING keys;
    DataSet* lookupSet = nullptr;
    STRING lookupKeys;
    STRING lookupResult;
    // Data fields: the column of the rows; calculated and lookup fields: the slot.
    int slot = -1;
};

// The integer, float, boolean and date-time readings of a value, NULL as 0.
// Text that does not read as the type raises ConvertError.
int64_t valueAsInteger(const Value& v);
double valueAsFloat(const Value& v);
bool valueAsBoolean(const Value& v);
double valueAsDateTime(const Value& v);
// The text a field of the type shows for the value (Field::textOf).
STRING valueText(FieldType type, const Value& v);

} // namespace vesk::db
