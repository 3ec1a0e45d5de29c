#pragma once
// The names of a document's tags and attributes, each kept once, with the
// names met last in front.

#include "core/charset.h"
#include "core/sorted.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace vesk::xml {

// Bytes as a STRING; in a UTF-8 document 8-bit text is tagged UTF-8.
class ReadText : public STRING {
public:
    ReadText(std::string_view bytes, bool utf8) {
        if (bytes.empty()) return;
        assign(bytes.data(), static_cast<int>(bytes.size()));
        if (utf8 && buffer->charset == CHARSET_WINDOWS_1252) buffer->charset = CHARSET_UTF8;
    }
};

inline bool hasHighBytes(std::string_view text) {
    return hasHighByte(text.data(), text.size());
}

// Names are short: comparing them here costs less than a call to memcmp.
inline bool sameName(std::string_view name, const STRING& known) {
    if (name.size() != known.strlen()) return false;
    const char* text = known.c_str();
    for (size_t i = 0; i < name.size(); ++i)
        if (name[i] != text[i]) return false;
    return true;
}

class NameTable {
public:
    // An interned name with its hash as attribute names are compared (attributeNameHash).
    struct InternedName {
        STRING name;
        uint32_t attributeHash = 0;
    };

    // The name of these bytes, read in a document in UTF-8 or not; held here
    // only until the next name is interned.
    const InternedName& intern(std::string_view name, bool utf8);

private:
    const InternedName& internAgain(std::string_view name, bool utf8, bool utf8Name, InternedName& recent);

    // Whether an interned name is these bytes with the tag they take.
    static bool isNamed(const STRING& known, std::string_view name, bool utf8Name) {
        return (known.getCharSet() == CHARSET_UTF8) == utf8Name && sameName(name, known);
    }

    static size_t hashOf(std::string_view text) {
        size_t hash = 2166136261u;
        for (char c : text)
            hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        return hash;
    }

    // A slot among 2^bits: the top bits of the hash spread by a multiplication, as
    // the low bits of short names' hashes often agree.
    static size_t slotOf(std::string_view name, int bits) {
        return static_cast<size_t>((static_cast<uint64_t>(hashOf(name)) * 0x9E3779B97F4A7C15u) >>
                                   (64 - bits));
    }

    Set<STRING> tagNames;
    // Every interned name by its bytes, so a name read again is found without
    // making a text to look it up in tagNames; the keys are the names' own bytes.
    // The names met last sit in front of it, by a hash of their bytes.
    std::unordered_map<std::string_view, STRING> nameIndex;
    static constexpr int recentNameBits = 8;
    std::array<InternedName, size_t(1) << recentNameBits> recentNames;
};

// A name of the same bytes but another character-set tag (read before a UTF-8
// declaration) is looked up in tagNames again.
inline const NameTable::InternedName& NameTable::intern(std::string_view name, bool utf8) {
    bool utf8Name = utf8 && hasHighBytes(name);
    InternedName& recent = recentNames[slotOf(name, recentNameBits)];
    if (isNamed(recent.name, name, utf8Name)) return recent;
    return internAgain(name, utf8, utf8Name, recent);
}

} // namespace vesk::xml
