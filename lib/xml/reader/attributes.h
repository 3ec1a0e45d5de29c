#pragma once
// A tag's attributes as read, each value already in its stored text, before
// they go into the element at once.

#include "xml/treestorage.h"

#include <cstdint>
#include <vector>

namespace vesk::xml {

class AttributesRead {
public:
    // None read yet: a tag begins.
    void clear();
    // The entry of the name, added where the tag has no attribute of that name
    // yet: a repeated name keeps its first place and spelling.
    AttributeList::Entry& entry(STRING&& name, uint32_t nameHash);

    bool empty() const { return valuesRead.empty(); }
    AttributeList::Entry* data() { return valuesRead.data(); }
    unsigned size() const { return static_cast<unsigned>(valuesRead.size()); }

private:
    AttributeList::Entry* find(const STRING& name, uint32_t nameHash);
    AttributeList::Entry& add(STRING&& name, uint32_t nameHash);
    // The last name read goes into nameSlots, which is made first where it is missing or too full.
    void addToNameSlots();

    std::vector<AttributeList::Entry> valuesRead;
    // The hashes of their names.
    std::vector<uint32_t> nameHashes;
    // From sixteen attributes on, a tag's names are found by their hashes in an
    // open-addressing table of indexes into valuesRead, plus one; 0 is free.
    std::vector<uint32_t> nameSlots;
    // One bit for each name's hash: a name whose bit is still clear was not read before.
    uint64_t hashesSeen = 0;
};

inline void AttributesRead::clear() {
    valuesRead.clear();
    nameHashes.clear();
    nameSlots.clear();
    hashesSeen = 0;
}

inline AttributeList::Entry& AttributesRead::entry(STRING&& name, uint32_t nameHash) {
    const uint64_t hashBit = uint64_t(1) << (nameHash & 63);
    AttributeList::Entry* earlier = (hashesSeen & hashBit) ? find(name, nameHash) : nullptr;
    hashesSeen |= hashBit;
    return earlier ? *earlier : add(std::move(name), nameHash);
}

inline AttributeList::Entry& AttributesRead::add(STRING&& name, uint32_t nameHash) {
    constexpr size_t namesWithoutTable = 16;
    AttributeList::Entry& added = valuesRead.emplace_back(std::move(name));
    nameHashes.push_back(nameHash);
    if (valuesRead.size() >= namesWithoutTable) addToNameSlots();
    return added;
}

} // namespace vesk::xml
