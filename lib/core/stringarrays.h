#pragma once
#include "core/arrays.h"
#include "core/strings.h"

namespace vesk {

// A list of strings: command-line words, CSV records, file lists.
class ArrayOfStrings : public Array<STRING> {
public:
    // Index of the last element equal to text (case-sensitive), or -1.
    int findElement(const STRING& text) const {
        for (unsigned i = size(); i-- > 0;)
            if ((*this)[i] == text) return static_cast<int>(i);
        return -1;
    }
};

} // namespace vesk
