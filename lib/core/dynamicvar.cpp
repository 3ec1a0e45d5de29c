/*
 * Copies, releases and converts the variant. The tag says which union member is live. copyFrom
 * constructs into raw storage, so the storage must not hold a text: the copy constructor starts
 * empty and operator= clears first.
 */
#include "core/dynamicvar.h"

#include "core/errors.h"
#include "core/numbers.h"

#include <new>

namespace vesk {

DynamicVar& DynamicVar::operator=(const DynamicVar& other) {
    // Self-assignment would destroy the text before copying it.
    if (this != &other) {
        clear();
        copyFrom(other);
    }
    return *this;
}

void DynamicVar::clear() {
    // Only a text has a destructor to run.
    if (tag == Text) text.~STRING();
    tag = Empty;
    integer = 0;
}

void DynamicVar::copyFrom(const DynamicVar& other) {
    switch (other.tag) {
    case Text:
        new (&text) STRING(other.text);
        break;
    case DateValue:
        new (&date) Date(other.date);
        break;
    case TimeValue:
        new (&time) Time(other.time);
        break;
    case Integer:
        integer = other.integer;
        break;
    case Float:
        real = other.real;
        break;
    case Empty:
        break;
    }
    // The tag is set last, so if copying a text throws, the value stays empty.
    tag = other.tag;
}

STRING DynamicVar::toString() const {
    switch (tag) {
    case Empty:
        return STRING();
    case Text:
        return text;
    case Integer:
        return decimal(integer);
    case Float:
        return formatFloat(real, 0, -1, 0);
    default:
        throw InvalidConversionError();
    }
}

} // namespace vesk
