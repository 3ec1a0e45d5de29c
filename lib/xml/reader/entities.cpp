/*
 * Turns entities into code points and code points into bytes. standardEntity takes a whole entity,
 * from "&" to ";", and gives 0 for any it does not know. appendCodePoint writes a code point in
 * UTF-8 or as a single byte, and falls back to "?" where it cannot.
 */
#include "xml/reader/entities.h"

#include "core/charset.h"

namespace vesk::xml {

namespace {

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // 99 is at least either radix, so any byte that is not a digit ends the number.
    return 99;
}

constexpr uint32_t noCodePoint = 0x110000;

// "&#65;" or "&#x41;" from the digits on; a number beyond Unicode gives noCodePoint.
uint32_t characterReference(std::string_view digits) {
    uint32_t radix = 10;
    if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
        radix = 16;
        digits.remove_prefix(1);
    }
    uint32_t value = 0;
    for (char c : digits) {
        uint32_t digit = static_cast<uint32_t>(digitValue(c));
        if (digit >= radix) break;
        value = value * radix + digit;
        // Clamping keeps long digit runs from overflowing; noCodePoint then fails isUnicodeScalar.
        // For "x41;" the value is 4·16+1 = 65, and ";" stops the loop.
        if (value > noCodePoint) value = noCodePoint;
    }
    return value;
}

bool isUnicodeScalar(uint32_t codePoint) {
    return codePoint < noCodePoint && (codePoint < 0xD800 || codePoint > 0xDFFF);
}

struct NamedEntity {
    const char* text;
    uint32_t codePoint;
};

constexpr NamedEntity namedEntities[] = {
    {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&nbsp;", 0xA0},
};

} // namespace

uint32_t standardEntity(std::string_view entity) {
    // "&#;" yields 0 here, so appendCodePoint drops it without a report.
    if (entity.size() > 2 && entity[1] == '#') return characterReference(entity.substr(2));
    for (const NamedEntity& named : namedEntities)
        if (entity == named.text) return named.codePoint;
    return 0;
}

bool appendCodePoint(std::string& out, uint32_t codePoint, bool utf8) {
    if (codePoint == 0) return true;
    // In UTF-8 the one-byte table is not consulted, so a surrogate or noCodePoint falls through to
    // "?".
    unsigned char ansi = utf8 ? 0 : unicodeToAnsi(codePoint);
    if (utf8 && isUnicodeScalar(codePoint)) {
        char bytes[4];
        out.append(bytes, putUtf8Char(bytes, encodeUtf8Char(codePoint)));
    } else if (ansi != 0) {
        out += static_cast<char>(ansi);
    } else {
        out += '?';
        return false;
    }
    return true;
}

} // namespace vesk::xml
