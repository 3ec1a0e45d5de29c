#include "xml/reader/nametable.h"

#include "xml/treestorage.h"

namespace vesk::xml {

// A name not met last in its slot of recentNames, which takes it.
const NameTable::InternedName& NameTable::internAgain(std::string_view name, bool utf8, bool utf8Name,
                                                      InternedName& recent) {
    auto known = nameIndex.find(name);
    if (known == nameIndex.end() || !isNamed(known->second, name, utf8Name)) {
        STRING stored = tagNames.add(ReadText(name, utf8));
        if (known != nameIndex.end()) nameIndex.erase(known);
        known = nameIndex.emplace(std::string_view(stored.c_str(), stored.strlen()), stored).first;
    }
    recent = {known->second, attributeNameHash(name)};
    return recent;
}

} // namespace vesk::xml
