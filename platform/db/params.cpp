/*
 * Keeps parameters in the order they were first set and looks them up by a linear scan that
 * ignores case. Replacing a value keeps the name as first spelled. addLines parses "NAME=VALUE"
 * text through setValue.
 */
#include "platform/db/params.h"

#include <algorithm>

namespace vesk::db {

STRING ParamList::value(const STRING& name) const {
    for (const Entry& e : entries)
        if (e.name.compareCI(name) == 0) return e.value;
    return STRING();
}

bool ParamList::contains(const STRING& name) const {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const Entry& e) { return e.name.compareCI(name) == 0; });
}

void ParamList::setValue(const STRING& name, const STRING& value) {
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const Entry& e) { return e.name.compareCI(name) == 0; });
    // An empty value is never stored, so a missing name and an empty value read back the same.
    if (value.isEmpty()) {
        if (it != entries.end()) entries.erase(it);
    } else if (it != entries.end()) {
        it->value = value;
    } else {
        entries.push_back({name, value});
    }
}

ArrayOfStrings ParamList::lines() const {
    ArrayOfStrings result;
    for (const Entry& e : entries)
        result[result.size()] = e.name + "=" + e.value;
    return result;
}

void ParamList::addLines(const ArrayOfStrings& lines) {
    for (unsigned i = 0; i < lines.size(); ++i) {
        const STRING& line = lines[i];
        // ':' is used only when a line has no '='. "A:b=c" splits at '=' and gives the name "A:b".
        // A separator in first place leaves an empty name, and the line is skipped.
        int at = line.searchChar('=');
        if (at < 0) at = line.searchChar(':');
        if (at <= 0) continue;
        STRING name = line.leftString(at);
        // Only the name is stripped of blanks; the value keeps them.
        STRING value = line.rightString(static_cast<int>(line.strlen()) - at - 1);
        setValue(name.stripBlanks(), value);
    }
}

} // namespace vesk::db
