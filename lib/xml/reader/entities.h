#pragma once
// Entities in texts and attribute values: the predefined ones, "&nbsp;" and
// character references ("&#65;", "&#x41;").

#include "xml/reader/inputblock.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::xml {

// The code point of a standard entity ("&amp;", "&#65;"), 0 for any other.
uint32_t standardEntity(std::string_view entity);

// Appends the code point in the document's encoding (UTF-8 or Windows-1252);
// one the encoding cannot hold appends "?" and gives false. 0 appends nothing.
bool appendCodePoint(std::string& out, uint32_t codePoint, bool utf8);

// The text itself when it holds no entity, else the decoded text in out.
// decode gives an entity's code point (0 drops it); report(problem, entity)
// tells of an entity broken off by white space or by the end of the text, which
// stays as it stands, and of a code point the encoding cannot hold.
template <typename Decode, typename Report>
std::string_view decodeEntities(std::string_view text, bool utf8, std::string& out, Decode decode,
                                Report report) {
    if (text.find('&') == std::string_view::npos) return text;
    out.clear();
    for (size_t i = 0; i < text.size();) {
        size_t ampersand = std::min(text.find('&', i), text.size());
        out.append(text.substr(i, ampersand - i));
        i = ampersand;
        if (i == text.size()) break;
        size_t end = i + 1;
        while (end < text.size() && text[end] != ';' &&
               !bytes::isWhiteSpace(static_cast<unsigned char>(text[end])))
            ++end;
        if (end < text.size() && text[end] == ';') {
            std::string_view entity(text.data() + i, end + 1 - i);
            if (!appendCodePoint(out, decode(entity), utf8)) report("Character not representable ", entity);
            i = end + 1;
            continue;
        }
        if (end < text.size()) ++end;
        std::string_view entity(text.data() + i, end - i);
        report("Invalid entity ", entity);
        out += entity;
        i = end;
    }
    return out;
}

} // namespace vesk::xml
