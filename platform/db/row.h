#pragma once
// One row as a data set holds it.

#include "platform/db/types.h"

#include <cstdint>
#include <vector>

namespace vesk::db {

// One buffered row: the source's column values, then the calculated and
// lookup values, computed when first read.
struct Row {
    std::vector<Value> values;
    std::vector<Value> computed;
    bool calculated = false;
    // The row's number in a source that holds its rows by number (a query's
    // result); -1 in the others.
    int64_t place = -1;
};

} // namespace vesk::db
