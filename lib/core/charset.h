#pragma once
// Fixed character tables of the system's 8-bit text (Windows-1252), UTF-8
// conversion, charset tags, collation, and the wide string uSTRING.

#include "core/arrays.h"
#include "core/strings.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

namespace detail {
// Code points of the Windows-1252 bytes 0x80..0x9F; the unassigned ones keep their own value.
inline constexpr uint16_t windows1252Controls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Reads the rest of a UTF-8 sequence whose lead byte s[i - 1] is 0x80 or above. A byte
// below 0x80 ends it early; values beyond Unicode come back as U+FFFD.
template <typename Byte> constexpr uint32_t readUtf8Sequence(const Byte* s, size_t length, size_t& i) {
    const auto lead = static_cast<unsigned char>(s[i - 1]);
    const int ones = std::countl_one(lead);
    uint64_t value = lead & (0x7F >> ones);
    for (int k = 1; k < ones && i < length && static_cast<unsigned char>(s[i]) >= 0x80; ++k)
        value = value << 6 | (static_cast<unsigned char>(s[i++]) & 0x3F);
    return value > 0x10FFFF ? 0xFFFD : static_cast<uint32_t>(value);
}
} // namespace detail

inline uint16_t ansiToUnicode(unsigned char c) {
    return c < 0x80 ? c : windows1252Table[c - 0x80].unicode;
}
// The Windows-1252 byte of a code point, 0 when it has none.
constexpr unsigned char unicodeToAnsi(uint32_t codePoint) {
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return static_cast<unsigned char>(codePoint);
    for (unsigned i = 0; i < 32; ++i)
        if (detail::windows1252Controls[i] == codePoint) return static_cast<unsigned char>(0x80 + i);
    return 0;
}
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

// Whether any byte is 0x80 or above; eight at a time, as texts may be long.
inline bool hasHighByte(const char* text, size_t length) {
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, text + i, 8);
        if (word & 0x8080808080808080u) return true;
    }
    for (; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return true;
    return false;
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

namespace detail {
// A UTF-8 string literal as a template argument.
template <size_t N> struct Utf8Literal {
    char bytes[N]{};
    consteval Utf8Literal(const char (&text)[N]) {
        for (size_t i = 0; i < N; ++i)
            bytes[i] = text[i];
    }
};

// The literal's Windows-1252 bytes, NUL-filled to its length; a character that
// Windows-1252 lacks stops the build.
template <size_t N> consteval std::array<char, N> toAnsiText(const Utf8Literal<N>& text) {
    std::array<char, N> out{};
    size_t o = 0;
    for (size_t i = 0; i + 1 < N;) {
        const auto c = static_cast<unsigned char>(text.bytes[i++]);
        const unsigned char ansi = c < 0x80 ? c : unicodeToAnsi(readUtf8Sequence(text.bytes, N - 1, i));
        if (ansi == 0 && c != 0) throw "a character of the literal has no Windows-1252 byte";
        out[o++] = static_cast<char>(ansi);
    }
    return out;
}

template <Utf8Literal text> inline constexpr std::array<char, sizeof text.bytes> ansiText = toAnsiText(text);
} // namespace detail

// A text of the source, written in UTF-8, as the library's 8-bit text:
// "Kreditrahmen überzogen"_ansi is the Windows-1252 text the programs use.
template <detail::Utf8Literal text> constexpr const char* operator""_ansi() {
    return detail::ansiText<text>.data();
}

} // namespace vesk
