#pragma once
// Named parameters as "NAME=VALUE" lines, found by name without regard to
// case: the parameters of an alias, of a database and of a login.

#include "core/stringarrays.h"
#include "core/strings.h"

#include <vector>

namespace vesk::db {

class ParamList {
public:
    // The value of name; empty when there is none.
    STRING value(const STRING& name) const;
    // Sets or replaces the value; an empty value removes the line.
    void setValue(const STRING& name, const STRING& value);
    bool contains(const STRING& name) const;
    void clear() { entries.clear(); }
    bool isEmpty() const { return entries.empty(); }

    // One line per parameter, "NAME=VALUE", in the order they were set.
    ArrayOfStrings lines() const;
    // Adds each line "NAME=VALUE" (or "NAME:VALUE"); lines without either are skipped.
    void addLines(const ArrayOfStrings& lines);

    struct Entry {
        STRING name;
        STRING value;
    };
    const std::vector<Entry>& all() const { return entries; }

private:
    std::vector<Entry> entries;
};

} // namespace vesk::db
