#include "xml/reader/attributes.h"

#include <algorithm>
#include <bit>

namespace vesk::xml {

AttributeList::Entry* AttributesRead::find(const STRING& name, uint32_t nameHash) {
    auto matches = [&](size_t index) {
        return nameHashes[index] == nameHash && sameAttributeName(valuesRead[index].name, name);
    };
    if (nameSlots.empty()) {
        for (size_t index = 0; index < valuesRead.size(); ++index)
            if (matches(index)) return &valuesRead[index];
        return nullptr;
    }
    const size_t mask = nameSlots.size() - 1;
    for (size_t at = nameHash & mask; nameSlots[at] != 0; at = (at + 1) & mask)
        if (matches(nameSlots[at] - 1)) return &valuesRead[nameSlots[at] - 1];
    return nullptr;
}

// The table is made once the tag has more names than a look along the list
// costs, and kept at most half full. The list is looked along only for a name
// whose hash bit was set before, so it may be longer than the table's first size.
void AttributesRead::addToNameSlots() {
    const size_t count = valuesRead.size();
    auto place = [this](size_t index) {
        const size_t mask = nameSlots.size() - 1;
        size_t at = nameHashes[index] & mask;
        while (nameSlots[at] != 0)
            at = (at + 1) & mask;
        nameSlots[at] = static_cast<uint32_t>(index + 1);
    };
    if (2 * count <= nameSlots.size()) return place(count - 1);
    nameSlots.assign(std::max<size_t>(32, std::bit_ceil(4 * count)), 0);
    for (size_t index = 0; index < count; ++index)
        place(index);
}

} // namespace vesk::xml
