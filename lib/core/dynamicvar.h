#pragma once
// Variant values and sets of named values in insertion order, found by name
// without regard to case (XML attributes, HTTP headers and cookies, CSV records).

#include "core/arrays.h"
#include "core/datetime.h"
#include "core/strings.h"

#include <concepts>
#include <cstdint>

namespace vesk {

class DynamicVar {
public:
    enum Type : int32_t { Empty = 0, Text = 1, Integer = 2, Float = 3, DateValue = 4, TimeValue = 5 };

    DynamicVar() : integer(0) {}
    DynamicVar(const STRING& value) : tag(Text), text(value) {}
    DynamicVar(const char* value) : tag(Text), text(value) {}
    template <std::integral I> DynamicVar(I value) : tag(Integer), integer(static_cast<int64_t>(value)) {}
    DynamicVar(double value) : tag(Float), real(value) {}
    DynamicVar(const Date& value) : tag(DateValue), date(value) {}
    DynamicVar(const Time& value) : tag(TimeValue), time(value) {}
    DynamicVar(const DynamicVar& other) : integer(0) { copyFrom(other); }
    DynamicVar& operator=(const DynamicVar& other);
    ~DynamicVar() { clear(); }

    Type type() const { return tag; }

    // Releases a text; the value becomes empty.
    void clear();

    // The text form; dates and times have none and raise InvalidConversionError.
    STRING toString() const;

private:
    void copyFrom(const DynamicVar& other);

    Type tag = Empty;
    union {
        STRING text;
        int64_t integer;
        double real;
        Date date;
        Time time;
    };
};

// Elements in insertion order, each with a member `name`, found without regard to case.
template <typename T, typename Alloc = Allocator<T>> class UnorderedMap : public Array<T, Alloc> {
    using Base = Array<T, Alloc>;

public:
    using Base::operator[];

    // Index of the first element named name, or -1.
    int findElement(const STRING& name) const {
        for (unsigned i = 0; i < this->size(); ++i)
            if (this->data()[i].name.compareCI(name) == 0) return static_cast<int>(i);
        return -1;
    }

    // The element named name; a new one with that name is appended when there is none.
    T& operator[](const STRING& name) {
        int index = findElement(name);
        if (index >= 0) return this->data()[index];
        T& fresh = Base::operator[](this->size());
        fresh.name = name;
        return fresh;
    }
};

struct Named_Field {
    CI_STRING name;
    DynamicVar value;
};

class FieldSet : public UnorderedMap<Named_Field> {
public:
    // Stores value under name (a null name is the empty name); an existing entry keeps its name.
    void setField(const char* name, const DynamicVar& value) { (*this)[STRING(name)].value = value; }
};

} // namespace vesk
