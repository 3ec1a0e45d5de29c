/*
 * Builds the fixed byte tables of Windows-1252 text at compile time: case mapping, collation
 * weights, and the two-way mapping with the OEM code page (CP850). It converts STRING values
 * between the OEM, Windows-1252 and UTF-8 tags, and every converter returns a fresh buffer stamped
 * with its tag through adopt. It compares texts by weight rather than by byte value. It also fills
 * uSTRING from 8-bit or UTF-8 text and turns it back. The UTF-8 writers size their output in a
 * first pass and fill it in a second, so the buffer length is known before any byte is written.
 */
#include "core/charset.h"

#include "core/errors.h"

#include <bit>
#include <cstring>
#include <cwchar>
#include <limits>

namespace vesk {
namespace {

using ByteTable = std::array<unsigned char, 256>;

// Code points of the CP850 bytes 0x80..0xFF.
constexpr uint16_t cp850High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C,
    0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

// Bytes in the order of their case-sensitive weight: digits, upper-case letters each
// followed by its accented forms, lower-case letters likewise, punctuation, symbols,
// white space, control characters, unassigned bytes.
// clang-format off
constexpr unsigned char collationOrder[256] = {
    0x00,
    // digits
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39,
    // upper case
    0x41, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0x42, 0x43, 0xC7, 0x44, 0xD0, 0x45, 0xC8, 0xC9, 0xCA, 0xCB,
    0x46, 0x47, 0x48, 0x49, 0xCC, 0xCD, 0xCE, 0xCF, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0xD1, 0x4F, 0x8C, 0xD2, 0xD3,
    0xD4, 0xD5, 0xD6, 0xD8, 0x50, 0x51, 0x52, 0x53, 0x8A, 0x54, 0xDE, 0x55, 0xD9, 0xDA, 0xDB, 0xDC, 0x56, 0x57,
    0x58, 0x59, 0x9F, 0xDD, 0x5A, 0x8E,
    // lower case
    0x61, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0x62, 0x63, 0xE7, 0x64, 0x65, 0xE8, 0xE9, 0xEA, 0xEB, 0x66,
    0x83, 0x67, 0x68, 0x69, 0xEC, 0xED, 0xEE, 0xEF, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0xF1, 0x6F, 0x9C, 0xF0, 0xF2,
    0xF3, 0xF4, 0xF5, 0xF6, 0xF8, 0x70, 0x71, 0x72, 0x73, 0x9A, 0xDF, 0x74, 0xFE, 0x75, 0xF9, 0xFA, 0xFB, 0xFC,
    0x76, 0x77, 0x78, 0x79, 0xFD, 0xFF, 0x7A, 0x9E,
    // punctuation
    0x21, 0x22, 0x27, 0x28, 0x29, 0x2C, 0x2E, 0x2F, 0x3A, 0x3B, 0x3C, 0x3E, 0x3F, 0x5B, 0x5D, 0x5C, 0x7B, 0x7D,
    0x82, 0x84, 0x85, 0x8B, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x9B, 0xA1, 0xAB, 0xB4, 0xBB, 0xBF, 0xAD,
    // symbols
    0x23, 0x24, 0x25, 0x26, 0x2A, 0x2B, 0x2D, 0x3D, 0x40, 0x5E, 0x5F, 0x60, 0x7C, 0x7E, 0x80, 0x86, 0x87, 0x88,
    0x89, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAC, 0xAE, 0xAF, 0xB0, 0xB1, 0xB2,
    0xB3, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBC, 0xBD, 0xBE, 0xD7, 0xF7,
    // white space
    0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0xA0,
    // control characters
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
    0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x7F,
    // unassigned
    0x81, 0x8D, 0x8F, 0x90, 0x9D,
};
// clang-format on

constexpr bool isPermutation(const unsigned char (&order)[256]) {
    // A table of 256 bytes with no repeated byte contains each of the 256 values exactly once, so
    // finding no duplicate is enough.
    bool seen[256] = {};
    for (unsigned char b : order) {
        if (seen[b]) return false;
        seen[b] = true;
    }
    return true;
}
// Editing collationOrder so that a byte is listed twice, or so that one is missing, stops the
// build instead of leaving a byte with two weights or none.
static_assert(isPermutation(collationOrder), "every byte has exactly one weight");

// Record i describes byte 0x80 + i. The first 32 records take their code points from
// windows1252Controls. The rest use the byte value itself as the code point, which is the same
// identity range that unicodeToAnsi accepts, so byte 0xC0 (i = 0x40) gets code point 0xC0.
constexpr std::array<Windows1252Record, 128> makeWindows1252Table() {
    std::array<Windows1252Record, 128> table{};
    for (unsigned i = 0; i < 128; ++i)
        table[i] = {i < 32 ? detail::windows1252Controls[i] : static_cast<uint16_t>(0x80 + i),
                    static_cast<unsigned char>(0x80 + i)};
    return table;
}

constexpr ByteTable identityTable() {
    ByteTable table{};
    for (unsigned i = 0; i < 256; ++i)
        table[i] = static_cast<unsigned char>(i);
    return table;
}

// Starts from the identity table, so every byte without a partner maps to itself. That includes
// NUL, which compareTextCI relies on.
constexpr ByteTable makeUpperCaseTable() {
    ByteTable table = identityTable();
    for (unsigned c = 'a'; c <= 'z'; ++c)
        table[c] = static_cast<unsigned char>(c - 0x20);
    // These three lines and 0xFF are the only high bytes whose upper-case form lies outside the
    // block 0xC0..0xDE.
    table[0x9A] = 0x8A;
    table[0x9C] = 0x8C;
    table[0x9E] = 0x8E;
    // Each byte from 0xE0 to 0xFE maps to the byte 0x20 below it, except 0xF7, which keeps its own
    // value.
    for (unsigned c = 0xE0; c <= 0xFE; ++c)
        if (c != 0xF7) table[c] = static_cast<unsigned char>(c - 0x20);
    table[0xFF] = 0x9F;
    return table;
}

// Inverts the upper-case table: each byte that upper-casing changes becomes the lower-case partner
// of its result. For example, upper['a'] is 'A', so lower['A'] becomes 'a'. Bytes without a
// partner stay unchanged.
constexpr ByteTable makeLowerCaseTable() {
    ByteTable upper = makeUpperCaseTable();
    ByteTable table = identityTable();
    for (unsigned c = 0; c < 256; ++c)
        if (upper[c] != c) table[upper[c]] = static_cast<unsigned char>(c);
    return table;
}

// collationOrder lists the byte at each weight, and this loop turns that into the weight of each
// byte. collationOrder[1] is 0x30, so '0' weighs 1, and NUL, listed first, weighs 0.
constexpr ByteTable makeCollationTable() {
    ByteTable table{};
    for (unsigned w = 0; w < 256; ++w)
        table[collationOrder[w]] = static_cast<unsigned char>(w);
    return table;
}

// Lower-case letters weigh as their upper-case partners.
constexpr ByteTable makeCollationTableCI() {
    // Each byte takes the weight of its upper-case form, so 'a' and 'A' weigh the same. upper[0]
    // is 0, so NUL keeps weight 0 and no other byte gets it.
    ByteTable upper = makeUpperCaseTable();
    ByteTable table = makeCollationTable();
    for (unsigned c = 0; c < 256; ++c)
        table[c] = table[upper[c]];
    return table;
}

// The low half 0x00..0x7F stays the identity. Each high CP850 byte goes through its code point to
// the Windows-1252 byte for that code point.
constexpr ByteTable makeOemToAnsiTable() {
    ByteTable table = identityTable();
    for (unsigned i = 0; i < 128; ++i) {
        unsigned char ansi = unicodeToAnsi(cp850High[i]);
        // unicodeToAnsi returns 0 for a code point that Windows-1252 lacks, so such a byte becomes
        // '?'.
        table[0x80 + i] = ansi ? ansi : '?';
    }
    return table;
}

// The high half starts as all '?'. It is then filled by reversing the same CP850-to-Windows-1252
// pairing, so any Windows-1252 byte that no CP850 byte reaches stays '?'.
constexpr ByteTable makeAnsiToOemTable() {
    ByteTable table = identityTable();
    for (unsigned i = 0x80; i < 256; ++i)
        table[i] = '?';
    for (unsigned i = 0; i < 128; ++i) {
        unsigned char ansi = unicodeToAnsi(cp850High[i]);
        if (ansi) table[ansi] = static_cast<unsigned char>(0x80 + i);
    }
    return table;
}

// These two tables are constexpr and internal, so both mappings are settled at compile time. Only
// oemToAnsi, ansiToOem and the converters below read them.
constexpr ByteTable oemToAnsiTable = makeOemToAnsiTable();
constexpr ByteTable ansiToOemTable = makeAnsiToOemTable();

// Buffer lengths are held as unsigned, so a computed size above 32 bits throws AllocError before
// any narrowing cast can wrap it.
unsigned checkedLength(uint64_t n) {
    if (n > std::numeric_limits<uint32_t>::max()) throw AllocError();
    return static_cast<unsigned>(n);
}

// Sets the charset tag on the block first, so the returned STRING reports the encoding its bytes
// are in.
STRING adopt(StringBuffer* block, int tag) {
    block->charset = tag;
    STRING result;
    result.attachBuffer(block);
    return result;
}

// A private copy of the text with every byte mapped through the table.
STRING mappedCopy(const STRING& src, const ByteTable& table, int tag) {
    StringBuffer* b = assignToBuffer(nullptr, src.c_str());
    auto t = reinterpret_cast<unsigned char*>(b->text());
    // Both conversion tables fix 0x00..0x7F, so only high bytes change and NUL stays NUL.
    for (unsigned i = 0; i < b->length; ++i)
        t[i] = table[t[i]];
    return adopt(b, tag);
}

STRING oemToWindows1252(const STRING& src) {
    return mappedCopy(src, oemToAnsiTable, CHARSET_WINDOWS_1252);
}
STRING windows1252ToOem(const STRING& src) {
    return mappedCopy(src, ansiToOemTable, CHARSET_OEM);
}

} // namespace

// These exported tables are the same constexpr builds, kept as const objects with external
// linkage.
const std::array<Windows1252Record, 128> windows1252Table = makeWindows1252Table();
const ByteTable upperCaseTable = makeUpperCaseTable();
const ByteTable lowerCaseTable = makeLowerCaseTable();
const ByteTable collationTable = makeCollationTable();
const ByteTable collationTableCI = makeCollationTableCI();

uint32_t encodeUtf8Char(uint32_t c) {
    // A value beyond the Unicode range is encoded as U+FFFD rather than as a sequence that no
    // decoder accepts.
    if (c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) return c;
    // The bytes are packed lead byte first, into the highest non-zero byte. For 0xE9: 0xE9 >> 6 is
    // 3 and 0xE9 & 0x3F is 0x29, giving 0xC3A9. For 0x20AC the result is 0xE282AC, and
    // utf8CharLength then reads these back as 2 and 3 bytes.
    if (c < 0x800) return (0xC0 | c >> 6) << 8 | (0x80 | (c & 0x3F));
    if (c < 0x10000) return (0xE0 | c >> 12) << 16 | (0x80 | (c >> 6 & 0x3F)) << 8 | (0x80 | (c & 0x3F));
    return (0xF0 | c >> 18) << 24 | (0x80 | (c >> 12 & 0x3F)) << 16 | (0x80 | (c >> 6 & 0x3F)) << 8 |
           (0x80 | (c & 0x3F));
}

STRING encodeUTF8(const STRING& text) {
    // Empty text, or text already tagged UTF-8, comes back as it is, without a copy.
    if (text.isEmpty() || text.getCharSet() == CHARSET_UTF8) return text;
    auto s = reinterpret_cast<const unsigned char*>(text.c_str());
    // strnlen stops at an embedded NUL. Both passes use this same n, so the counted size always
    // matches what the second pass writes.
    size_t n = strnlen(text.c_str(), text.strlen());
    // First pass: an ASCII byte needs 1 output byte, and a high byte needs the length of its
    // packed sequence. For the 4 Windows-1252 bytes "caf" plus 0xE9, the total is 3 + 2 = 5. The
    // sum is 64-bit so that checkedLength can see an overflow.
    uint64_t total = 0;
    for (size_t i = 0; i < n; ++i)
        total += s[i] < 0x80 ? 1 : utf8CharLength(encodeUtf8Char(ansiToUnicode(s[i])));
    // Second pass: writes into a buffer of exactly the counted size.
    StringBuffer* b = resizeBuffer(nullptr, checkedLength(total), false);
    char* d = b->text();
    for (size_t i = 0; i < n; ++i) {
        if (s[i] < 0x80)
            *d++ = static_cast<char>(s[i]);
        else
            d = putUtf8Char(d, encodeUtf8Char(ansiToUnicode(s[i])));
    }
    *d = 0;
    b->length = static_cast<unsigned>(total);
    return adopt(b, CHARSET_UTF8);
}

// Returns Windows-1252 bytes. An empty input, or one tagged ASCII or OEM, is returned untouched.
STRING decodeUTF8(const STRING& text) {
    int tag = text.getCharSet();
    if (text.isEmpty() || tag == CHARSET_ASCII || tag == CHARSET_OEM) return text;
    auto s = reinterpret_cast<const unsigned char*>(text.c_str());
    size_t n = text.strlen();
    // n bytes are always enough: each input sequence of at least one byte yields exactly one
    // output byte.
    StringBuffer* b = resizeBuffer(nullptr, static_cast<unsigned>(n), false);
    char* d = b->text();
    for (size_t i = 0; i < n;) {
        unsigned char c = s[i++];
        if (c < 0x80) {
            *d++ = static_cast<char>(c);
        } else {
            // readUtf8Sequence moves i past the continuation bytes. For example, 0xC3 0xA9 gives
            // U+00E9, which becomes byte 0xE9.
            unsigned char ansi = unicodeToAnsi(detail::readUtf8Sequence(s, n, i));
            *d++ = ansi ? static_cast<char>(ansi) : '?';
        }
    }
    *d = 0;
    // The length comes from the write pointer, because multi-byte sequences make the output
    // shorter than n.
    b->length = static_cast<unsigned>(d - b->text());
    return adopt(b, CHARSET_WINDOWS_1252);
}

int detectCharset(const char* text, size_t length, int tag) {
    // Only an undetermined or ASCII tag is re-examined. Any other tag is trusted, and a single
    // byte of 0x80 or above turns ASCII into Windows-1252.
    if (tag != CHARSET_UNDETERMINED && tag != CHARSET_ASCII) return tag;
    return hasHighByte(text, length) ? CHARSET_WINDOWS_1252 : CHARSET_ASCII;
}

int detectCharset(const STRING& text) {
    return detectCharset(text.c_str(), text.strlen(), text.getCharSet());
}

// UTF-8 is always reached through Windows-1252. OEM to UTF-8 takes two steps, and UTF-8 to OEM
// takes two steps in the other direction.
STRING convertCharset(const STRING& src, int target) {
    int tag = src.getCharSet();
    bool known = target == CHARSET_OEM || target == CHARSET_WINDOWS_1252 || target == CHARSET_UTF8;
    // An unknown target, an empty source or a source already in the target encoding is returned as
    // it is.
    if (!known || src.isEmpty() || tag == target) return src;
    if (tag == CHARSET_UTF8) {
        STRING ansi = decodeUTF8(src);
        return target == CHARSET_OEM ? windows1252ToOem(ansi) : ansi;
    }
    // Source tags other than OEM, Windows-1252 and UTF-8, such as ASCII, fall through to a plain
    // return of src on every path below.
    if (target == CHARSET_UTF8) {
        if (tag == CHARSET_OEM) return encodeUTF8(oemToWindows1252(src));
        return tag == CHARSET_WINDOWS_1252 ? encodeUTF8(src) : src;
    }
    if (target == CHARSET_WINDOWS_1252) return tag == CHARSET_OEM ? oemToWindows1252(src) : src;
    return tag == CHARSET_WINDOWS_1252 ? windows1252ToOem(src) : src;
}

// The case-sensitive weights are a permutation with only NUL at 0, so the first
// unequal byte (or common NUL) decides.
int compareText(const char* a, const char* b) {
    auto x = reinterpret_cast<const unsigned char*>(a);
    auto y = reinterpret_cast<const unsigned char*>(b);
    while (*x == *y && *x) {
        ++x;
        ++y;
    }
    // The result ranges from -255 to 255. Byte 0xE9 weighs between 'e' and 'f', so a text with
    // 0xE9 sorts before one with 'f' at the same position, although the byte value is larger.
    return collationTable[*x] - collationTable[*y];
}

int compareTextCI(const char* a, const char* b) {
    auto x = reinterpret_cast<const unsigned char*>(a);
    auto y = reinterpret_cast<const unsigned char*>(b);
    for (;; ++x, ++y) {
        int wa = collationTableCI[*x], wb = collationTableCI[*y];
        // Bytes that differ but share a weight, such as 'b' and 'B', let the loop go on. Only NUL
        // has weight 0, so a common weight of 0 means both texts ended together. For "abc" against
        // "ABD" the result is weight(C) - weight(D), which is negative.
        if (wa != wb || wa == 0) return wa - wb;
    }
}

// Converts exactly length bytes in place, with no stop at NUL. ASCII bytes are unchanged.
void oemToAnsi(char* text, size_t length) {
    auto t = reinterpret_cast<unsigned char*>(text);
    for (size_t i = 0; i < length; ++i)
        t[i] = oemToAnsiTable[t[i]];
}

void ansiToOem(char* text, size_t length) {
    auto t = reinterpret_cast<unsigned char*>(text);
    for (size_t i = 0; i < length; ++i)
        t[i] = ansiToOemTable[t[i]];
}

// ---- uSTRING ----

uSTRING& uSTRING::operator=(const wchar_t* text) {
    clear();
    if (text)
        for (; *text; ++text)
            appendElement(static_cast<uint32_t>(*text));
    appendElement(0);
    return *this;
}

uSTRING& uSTRING::assignString(const STRING& text) {
    // Text tagged UTF-8 is decoded as UTF-8. Every other tag is read as Windows-1252, one element
    // per byte.
    if (text.getCharSet() == CHARSET_UTF8) return decodeUtf8(text);
    clear();
    resize(text.strlen(), false);
    auto s = reinterpret_cast<const unsigned char*>(text.c_str());
    for (unsigned i = 0; i < text.strlen(); ++i)
        appendElement(ansiToUnicode(s[i]));
    appendElement(0);
    return *this;
}

uSTRING& uSTRING::decodeUtf8(const STRING& text) {
    clear();
    resize(text.strlen(), false);
    auto s = reinterpret_cast<const unsigned char*>(text.c_str());
    size_t n = text.strlen();
    for (size_t i = 0; i < n;) {
        unsigned char c = s[i++];
        // An ASCII byte is stored as it is. A high byte starts a sequence whose continuation bytes
        // readUtf8Sequence consumes by advancing i.
        appendElement(c < 0x80 ? c : detail::readUtf8Sequence(s, n, i));
    }
    appendElement(0);
    return *this;
}

STRING uSTRING::toUtf8String() const {
    uint64_t total = 0;
    for (wchar_t e : *this) {
        auto c = static_cast<uint32_t>(e);
        // NUL elements are skipped in the count and in the writing, anywhere in the array and not
        // only at the end. An array holding only the terminator therefore gives an empty UTF-8
        // text.
        if (c != 0) total += c < 0x80 ? 1 : utf8CharLength(encodeUtf8Char(c));
    }
    // The buffer is resized only when total is non-zero, so text with nothing to write still gets
    // a block and a terminating NUL.
    StringBuffer* b = reserveBuffer(nullptr, size());
    if (total) b = resizeBuffer(b, checkedLength(total), false);
    char* d = b->text();
    for (wchar_t e : *this) {
        auto c = static_cast<uint32_t>(e);
        if (c >= 0x80)
            d = putUtf8Char(d, encodeUtf8Char(c));
        else if (c != 0)
            *d++ = static_cast<char>(c);
    }
    *d = 0;
    b->length = static_cast<unsigned>(total);
    return adopt(b, CHARSET_UTF8);
}

// Produces 8-bit Windows-1252 text when every element has a byte, and UTF-8 text otherwise.
STRING uSTRING::toString() const {
    unsigned n = 0;
    for (wchar_t e : *this) {
        auto c = static_cast<uint32_t>(e);
        // One element without a Windows-1252 byte, such as U+4E2D, switches the whole result to
        // UTF-8 text. U+20AC, by contrast, is found in windows1252Controls and becomes byte 0x80.
        if (c >= 0x80 && unicodeToAnsi(c) == 0) return toUtf8String();
        n += c != 0;
    }
    // n counts the non-NUL elements, each of which writes exactly one byte.
    StringBuffer* b = resizeBuffer(nullptr, n, false);
    char* d = b->text();
    for (wchar_t e : *this)
        if (e != 0) *d++ = static_cast<char>(unicodeToAnsi(static_cast<uint32_t>(e)));
    *d = 0;
    b->length = n;
    return adopt(b, CHARSET_WINDOWS_1252);
}

} // namespace vesk
