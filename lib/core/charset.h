#pragma once
// Fixed character tables of the system's 8-bit text (Windows-1252), UTF-8
// conversion, charset tags, collation, and the wide string uSTRING.

#include "core/arrays.h"
#include "core/strings.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace vesk {

// One byte 0x80..0xFF of Windows-1252 and its code point.
struct Windows1252Record {
    uint16_t unicode;
    unsigned char ansi;
};

extern const std::array<Windows1252Record, 128> windows1252Table;
extern const std::array<unsigned char, 256> upperCaseTable;
extern const std::array<unsigned char, 256> lowerCaseTable;
// Weights of every byte; the case-sensitive table is a permutation of 0..255.
extern const std::array<unsigned char, 256> collationTable;
extern const std::array<unsigned char, 256> collationTableCI;

inline uint16_t ansiToUnicode(unsigned char c) {
    return c < 0x80 ? c : windows1252Table[c - 0x80].unicode;
}
// The Windows-1252 byte of a code point, 0 when it has none.
unsigned char unicodeToAnsi(uint32_t codePoint);
// The UTF-8 sequence of a code point, lead byte in the highest non-zero byte.
uint32_t encodeUtf8Char(uint32_t codePoint);
// Bytes of a packed sequence, and writing them lead byte first.
inline unsigned utf8CharLength(uint32_t packed) {
    return packed > 0xFFFFFF ? 4 : packed > 0xFFFF ? 3 : packed > 0xFF ? 2 : 1;
}
inline char* putUtf8Char(char* dest, uint32_t packed) {
    for (unsigned k = utf8CharLength(packed); k-- > 0;)
        *dest++ = static_cast<char>(packed >> (8 * k));
    return dest;
}

STRING encodeUTF8(const STRING& text);
STRING decodeUTF8(const STRING& text);
int detectCharset(const STRING& text);
// The tag of a byte range that had the given tag before (0 or 1 are classified).
int detectCharset(const char* text, size_t length, int tag);
STRING convertCharset(const STRING& src, int target);

// Case mapping of identifiers, keywords and type names: only A-Z and a-z, so
// that no locale (the Turkish dotless i) changes what a name means.
constexpr char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

int compareText(const char* a, const char* b);
int compareTextCI(const char* a, const char* b);

// In-place conversion between the OEM code page (CP850) and Windows-1252;
// characters the other side lacks become '?'.
void oemToAnsi(char* text, size_t length);
void ansiToOem(char* text, size_t length);

// Wide text: one element per code point (wchar_t is 32 bits here), always ending
// in a NUL element that the count includes.
class uSTRING : public Array<wchar_t> {
public:
    uSTRING() = default;
    uSTRING(const wchar_t* text) { *this = text; }
    explicit uSTRING(const STRING& text) { assignString(text); }

    uSTRING& operator=(const wchar_t* text);
    uSTRING& assignString(const STRING& text);
    uSTRING& decodeUtf8(const STRING& text);
    STRING toUtf8String() const;
    STRING toString() const;

private:
    void appendElement(uint32_t codePoint) { (*this)[size()] = static_cast<wchar_t>(codePoint); }
};

} // namespace vesk
