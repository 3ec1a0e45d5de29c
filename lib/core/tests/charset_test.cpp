/*
 * Tests the character-set layer: the Windows-1252 table against Unicode, and UTF-8 encoding and
 * decoding of single characters and whole strings. It covers the charset tag each STRING carries
 * and when convertCharset hands back the source buffer itself. It also checks the code page 850
 * mapping, the case and collation tables with compareText, and the wide uSTRING built from STRINGs
 * and turned back into them. Several checks compare c_str() pointers, so a conversion that returns
 * its input is told apart from one that copies equal bytes.
 */
#include "core/charset.h"

#include "core/errors.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using namespace vesk;

namespace {

std::string bytes(const STRING& s) {
    return std::string(s.c_str(), s.strlen());
}

// encodeUtf8Char packs the bytes into one integer with the first byte highest (0xE4 packs to
// 0xC3A4); putUtf8Char writes them out and returns the end pointer, and four bytes hold the
// longest sequence.
std::string packedBytes(uint32_t packed) {
    char out[4];
    return std::string(out, putUtf8Char(out, packed) - out);
}

// The copy includes the terminating zero element, which is why every expected element list below
// ends in 0.
std::vector<uint32_t> elements(const uSTRING& w) {
    return std::vector<uint32_t>(w.begin(), w.end());
}

} // namespace

TEST(Windows1252, TableAndLookups) {
    struct Case {
        unsigned char ansi;
        uint16_t unicode;
    };
    // Bytes below 0x80 map to themselves. In the upper half some bytes, such as 0x81 and 0x8D,
    // keep their own value as code point, and each pair must map in both directions.
    const Case cases[] = {{0x41, 0x41},   {0x80, 0x20AC}, {0x81, 0x0081}, {0x82, 0x201A}, {0x83, 0x0192},
                          {0x8A, 0x0160}, {0x8D, 0x008D}, {0x8F, 0x008F}, {0x90, 0x0090}, {0x99, 0x2122},
                          {0x9D, 0x009D}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xE4, 0x00E4}, {0xFF, 0x00FF}};
    for (const Case& c : cases) {
        EXPECT_EQ(ansiToUnicode(c.ansi), c.unicode) << int(c.ansi);
        EXPECT_EQ(unicodeToAnsi(c.unicode), c.ansi) << c.unicode;
    }
    // The table has 128 entries in byte order, so entry i describes byte 0x80 + i.
    for (unsigned i = 0; i < 128; ++i) {
        EXPECT_EQ(windows1252Table[i].ansi, 0x80 + i);
        EXPECT_EQ(unicodeToAnsi(windows1252Table[i].unicode), 0x80 + i);
    }
    // A code point without an entry maps to 0; this includes U+0080, because byte 0x80 belongs to
    // another code point.
    EXPECT_EQ(unicodeToAnsi(0x0100), 0);
    EXPECT_EQ(unicodeToAnsi(0x0080), 0) << "U+0080 has no byte: 0x80 is the euro sign";
    EXPECT_EQ(unicodeToAnsi(0x1F600), 0);
}

TEST(Utf8, EncodeOneCharacter) {
    struct Case {
        uint32_t codePoint;
        const char* bytes;
    };
    // The values straddle the length limits: 0x7FF is the last two-byte and 0x800 the first
    // three-byte value, 0xFFFF is the last three-byte value, and 0x10FFFF is the highest encodable
    // one. 0x110000 is out of range and gets a fixed three-byte sequence instead.
    const Case cases[] = {{0xE4, "\xC3\xA4"},
                          {0x20AC, "\xE2\x82\xAC"},
                          {0x0915, "\xE0\xA4\x95"},
                          {0x7FF, "\xDF\xBF"},
                          {0x800, "\xE0\xA0\x80"},
                          {0xFFFF, "\xEF\xBF\xBF"},
                          {0x1F600, "\xF0\x9F\x98\x80"},
                          {0x10FFFF, "\xF4\x8F\xBF\xBF"},
                          {0x110000, "\xEF\xBF\xBD"}};
    for (const Case& c : cases)
        EXPECT_EQ(packedBytes(encodeUtf8Char(c.codePoint)), c.bytes) << c.codePoint;
    EXPECT_EQ(encodeUtf8Char(0xE4), 0xC3A4u);
    EXPECT_EQ(encodeUtf8Char(0x20AC), 0xE282ACu);
}

TEST(Utf8, EncodeAndDecodeStrings) {
    STRING text("Gr\xFC\xDF"
                "e");
    STRING encoded = encodeUTF8(text);
    EXPECT_EQ(bytes(encoded), "\x47\x72\xC3\xBC\xC3\x9F\x65");
    EXPECT_EQ(encoded.getCharSet(), CHARSET_UTF8);
    STRING decoded = decodeUTF8(encoded);
    EXPECT_EQ(bytes(decoded), "Gr\xFC\xDF"
                              "e");
    EXPECT_EQ(decoded.getCharSet(), CHARSET_WINDOWS_1252);

    // Text already tagged UTF-8, empty text and pure ASCII come back as the very same buffer.
    // ASCII is still tagged UTF-8 after encoding, and text tagged OEM is not decoded at all.
    EXPECT_EQ(encodeUTF8(encoded).c_str(), encoded.c_str()) << "UTF-8 text is shared";
    STRING empty("");
    EXPECT_EQ(encodeUTF8(empty).c_str(), empty.c_str());
    STRING ascii("abc");
    EXPECT_EQ(decodeUTF8(ascii).c_str(), ascii.c_str());
    EXPECT_EQ(encodeUTF8(ascii).getCharSet(), CHARSET_UTF8);
    STRING oem = convertCharset(STRING("\xFC"), CHARSET_OEM);
    EXPECT_EQ(decodeUTF8(oem).c_str(), oem.c_str());
    EXPECT_EQ(bytes(encodeUTF8(STRING("\x80"))), "\xE2\x82\xAC");
}

TEST(Utf8, DecodeToWindows1252) {
    struct Case {
        const char* utf8;
        const char* windows1252;
    };
    // Each malformed sequence gives one output byte, so the plain bytes after it stay in step; a
    // lead byte followed by a long run of continuation bytes is consumed as a whole and gives a
    // single '?'.
    const Case cases[] = {
        {"\xC4\x80", "?"},         // U+0100 has no byte
        {"\xE2\x82\xAC", "\x80"},  // euro sign
        {"\xF0\x9F\x98\x80", "?"}, // beyond 16 bits
        {"a\xF0\x9F\x98\x80"
         "b",
         "a?b"}, // the whole sequence is one character
        {"\xC3"
         "A",
         "\x03"
         "A"}, // cut short: the lead byte's bits, then 'A' again
        {"\xC0"
         "A",
         "?A"},        // cut short at code point 0
        {"\xA4", "$"}, // lone continuation byte: its low six bits
        {"\xFF\x80\x80\x80\x80\x80\x80\x80x", "?x"},
        {"\xC3\xA4\xC3\xB6", "\xE4\xF6"},
    };
    for (const Case& c : cases) {
        STRING text(c.utf8);
        STRING decoded = decodeUTF8(text);
        EXPECT_EQ(bytes(decoded), c.windows1252) << c.utf8;
        EXPECT_EQ(decoded.getCharSet(), CHARSET_WINDOWS_1252);
    }
}

// The literals of the sources are UTF-8; the programs get Windows-1252 bytes.
TEST(Utf8, AnsiLiterals) {
    struct Case {
        const char* converted;
        std::string expected;
    } cases[] = {
        {"Kreditrahmen überzogen"_ansi, "Kreditrahmen \xFC"
                                        "berzogen"},
        {"ÄÖÜäöüß"_ansi, "\xC4\xD6\xDC\xE4\xF6\xFC\xDF"},
        {"1,50 € „Bier“"_ansi, "1,50 \x80 \x84"
                               "Bier\x93"},
        {"plain\n"_ansi, "plain\n"},
        {""_ansi, ""},
    };
    // Each expected string spells out the converted bytes; plain ASCII, a line feed and the empty
    // literal pass through unchanged.
    for (const Case& c : cases)
        EXPECT_EQ(c.converted, c.expected) << c.expected;
}

TEST(CharsetTags, Detection) {
    struct Case {
        STRING text;
        int tag;
    };
    // detectCharset reads the bytes of a leftString copy, whose tag is undetermined, as ASCII or
    // Windows-1252. A known OEM or UTF-8 tag wins, since the bytes alone, just 'a' in the UTF-8
    // case, could not show it.
    const Case cases[] = {
        {STRING("abc").leftString(3), CHARSET_ASCII},
        {STRING("a\xE4").leftString(3), CHARSET_WINDOWS_1252},
        {STRING("abcdefghij\xE4"), CHARSET_WINDOWS_1252},
        {STRING(), CHARSET_ASCII},
        {convertCharset(STRING("a\xFC"), CHARSET_OEM), CHARSET_OEM},
        {encodeUTF8(STRING("a")), CHARSET_UTF8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detectCharset(c.text), c.tag) << c.text;
}

TEST(CharsetTags, ConvertCharset) {
    struct Case {
        const char* name;
        STRING src;
        int target;
        std::string bytes;
        int tag;
        bool shared;
    };
    STRING ascii("abc");
    STRING ansi("Gr\xFC\xDF"
                "e");
    STRING utf8 = encodeUTF8(ansi);
    STRING oem = convertCharset(ansi, CHARSET_OEM);
    // An ASCII source is shared and stays tagged ASCII whatever the target. A source already in
    // the target charset is shared. An undetermined tag is returned untouched even for UTF-8, and
    // empty text comes back shared and tagged ASCII. Every other conversion makes a new buffer
    // tagged with the target.
    const Case cases[] = {
        {"ASCII to UTF-8", ascii, CHARSET_UTF8, "abc", CHARSET_ASCII, true},
        {"ASCII to OEM", ascii, CHARSET_OEM, "abc", CHARSET_ASCII, true},
        {"1252 to OEM", ansi, CHARSET_OEM,
         "Gr\x81\xE1"
         "e",
         CHARSET_OEM, false},
        {"1252 to UTF-8", ansi, CHARSET_UTF8,
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         CHARSET_UTF8, false},
        {"1252 to 1252", ansi, CHARSET_WINDOWS_1252,
         "Gr\xFC\xDF"
         "e",
         CHARSET_WINDOWS_1252, true},
        {"OEM to 1252", oem, CHARSET_WINDOWS_1252,
         "Gr\xFC\xDF"
         "e",
         CHARSET_WINDOWS_1252, false},
        {"OEM to UTF-8", oem, CHARSET_UTF8,
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         CHARSET_UTF8, false},
        {"UTF-8 to 1252", utf8, CHARSET_WINDOWS_1252,
         "Gr\xFC\xDF"
         "e",
         CHARSET_WINDOWS_1252, false},
        {"UTF-8 to OEM", utf8, CHARSET_OEM,
         "Gr\x81\xE1"
         "e",
         CHARSET_OEM, false},
        {"undetermined to UTF-8", ansi.leftString(3), CHARSET_UTF8, "Gr\xFC", CHARSET_UNDETERMINED, true},
        {"empty", STRING(""), CHARSET_UTF8, "", CHARSET_ASCII, true},
    };
    for (const Case& c : cases) {
        STRING result = convertCharset(c.src, c.target);
        EXPECT_EQ(bytes(result), c.bytes) << c.name;
        EXPECT_EQ(result.getCharSet(), c.tag) << c.name;
        // Sharing is measured by identity of the character buffers, not by equal bytes.
        EXPECT_EQ(result.c_str() == c.src.c_str(), c.shared) << c.name;
    }
    // The OEM and UTF-8 copies were made from ansi earlier, and its bytes must still be the
    // original ones.
    EXPECT_EQ(bytes(ansi), "Gr\xFC\xDF"
                           "e")
        << "the source is never changed";
}

TEST(CharsetTags, OemCodePage850) {
    struct Case {
        unsigned char oem, ansi;
    };
    // 0xD5 and 0xB0 have no Windows-1252 counterpart and become '?'.
    const Case cases[] = {{0x41, 0x41}, {0x81, 0xFC}, {0x84, 0xE4}, {0x8E, 0xC4}, {0x94, 0xF6}, {0x99, 0xD6},
                          {0x9A, 0xDC}, {0xE1, 0xDF}, {0x9F, 0x83}, {0xD5, '?'},  {0xB0, '?'},  {0xFF, 0xA0}};
    for (const Case& c : cases) {
        char text[] = {static_cast<char>(c.oem), 0};
        oemToAnsi(text, 1);
        EXPECT_EQ(static_cast<unsigned char>(text[0]), c.ansi) << int(c.oem);
    }
    char euro[] = "\x80";
    ansiToOem(euro, 1);
    EXPECT_EQ(euro[0], '?') << "CP850 has no euro sign";

    // Each byte from 0x80 up that ansiToOem does not turn into '?' must come back unchanged
    // through oemToAnsi; 97 of the 128 do.
    unsigned roundTrips = 0;
    for (unsigned b = 0x80; b < 0x100; ++b) {
        char text[] = {static_cast<char>(b), 0};
        ansiToOem(text, 1);
        if (text[0] == '?') continue;
        oemToAnsi(text, 1);
        EXPECT_EQ(static_cast<unsigned char>(text[0]), b);
        ++roundTrips;
    }
    EXPECT_EQ(roundTrips, 97u) << "every Windows-1252 character that CP850 has";
}

TEST(CaseTables, UpperAndLower) {
    struct Case {
        unsigned char lower, upper;
    };
    // Each pair is checked in both tables; 0xFF and 0x9F form a pair across the two halves of the
    // upper range.
    const Case pairs[] = {{'a', 'A'},   {'z', 'Z'},   {0x9A, 0x8A}, {0x9C, 0x8C}, {0x9E, 0x8E},
                          {0xE0, 0xC0}, {0xE4, 0xC4}, {0xF0, 0xD0}, {0xFE, 0xDE}, {0xFF, 0x9F}};
    for (const Case& c : pairs) {
        EXPECT_EQ(upperCaseTable[c.lower], c.upper) << int(c.lower);
        EXPECT_EQ(lowerCaseTable[c.upper], c.lower) << int(c.upper);
    }
    // Bytes without a case partner map to themselves in both tables.
    for (unsigned char same : {0xDF, 0xB5, 0x83, 0xF7, 0xD7, 0x31, 0x40}) {
        EXPECT_EQ(upperCaseTable[same], same) << int(same);
        EXPECT_EQ(lowerCaseTable[same], same) << int(same);
    }
    // 60 bytes change under upper-casing, and for each the lower table gives the original back;
    // the second loop checks the reverse direction.
    unsigned mapped = 0;
    for (unsigned b = 0; b < 256; ++b) {
        if (upperCaseTable[b] == b) continue;
        ++mapped;
        EXPECT_EQ(lowerCaseTable[upperCaseTable[b]], b) << "lower inverts upper at " << b;
    }
    EXPECT_EQ(mapped, 60u);
    for (unsigned b = 0; b < 256; ++b)
        if (lowerCaseTable[b] != b) {
            EXPECT_EQ(upperCaseTable[lowerCaseTable[b]], b) << b;
        }
}

TEST(Collation, Weights) {
    struct Case {
        unsigned char byte;
        int weight, weightCI;
    };
    // NUL weighs 0, digits 1 to 10, and letters start at 11, with accented forms placed between
    // the base letters (0xC0 at 12, before 'B' at 19). Punctuation, whitespace and control bytes
    // sit higher up. The case-insensitive table gives a lower-case byte its upper-case weight, so
    // 'a' drops from 71 to 11.
    const Case cases[] = {
        {0x00, 0, 0},     {'0', 1, 1},      {'9', 10, 10},    {'A', 11, 11},    {0xC0, 12, 12},
        {'B', 19, 19},    {0xD0, 23, 23},   {0x8E, 70, 70},   {'a', 71, 11},    {0xE4, 76, 16},
        {0xF0, 105, 23},  {0x83, 89, 89},   {0xDF, 117, 117}, {0x9E, 132, 70},  {'!', 133, 133},
        {0xAD, 168, 168}, {'#', 169, 169},  {0xF7, 216, 216}, {'\t', 217, 217}, {0xA0, 223, 223},
        {0x01, 224, 224}, {0x7F, 250, 250}, {0x81, 251, 251}, {0x9D, 255, 255},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(collationTable[c.byte], c.weight) << int(c.byte);
        EXPECT_EQ(collationTableCI[c.byte], c.weightCI) << int(c.byte);
    }
    unsigned differing = 0;
    for (unsigned b = 0; b < 256; ++b) {
        differing += collationTable[b] != collationTableCI[b];
        if (b) {
            // Only the terminator may weigh 0 in the case-insensitive table, so no other byte
            // sorts level with the end of a string.
            EXPECT_NE(collationTableCI[b], 0) << b;
        }
    }
    // 60 bytes differ between the two tables, the same count as the case mappings above.
    EXPECT_EQ(differing, 60u);
}

TEST(Collation, CompareText) {
    struct Case {
        const char* a;
        const char* b;
        int sign, signCI;
    };
    // Signs follow the weights at the first differing byte. The byte weighing 76 case-sensitively
    // and 16 case-insensitively gives 1 against 'B' at 19 in the first comparison and -1 in the
    // second. A prefix sorts first because its terminator weighs 0.
    const Case cases[] = {
        {"", "", 0, 0},
        {"a", "ab", -1, -1},
        {"A", "a", -1, 0},
        {"\xC4", "A", 1, 1},
        {"\xC4", "B", -1, -1},
        {"\xE4", "B", 1, -1},
        {"stra\xDF"
         "e",
         "STRASSE", 1, 1},
        {"\xC4rger", "\xE4rger", -1, 0},
        {"Zebra", "\xC4pfel", 1, 1},
        {"a1", "aa", -1, -1},
        {"a b", "ab", 1, 1},
        {"\xFF", "\x9F", 1, 0},
    };
    // Only the sign is compared, because compareText returns a weight difference rather than -1, 0
    // or 1.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(compareText(c.a, c.b)), c.sign) << c.a << " / " << c.b;
        EXPECT_EQ(sign(compareTextCI(c.a, c.b)), c.signCI) << c.a << " / " << c.b;
    }
    // The result is the difference of the first differing weights: 'a' at 71 minus 'b' at 79 gives
    // -8, and the terminator's 0 minus 255 gives -255.
    EXPECT_EQ(compareText("a", "b"), 71 - 79);
    EXPECT_EQ(compareText("", "\x9D"), -255);
}

TEST(WideString, AssignFromWideText) {
    uSTRING w;
    w = L"abcde";
    // size() counts the terminating zero, so five characters give 6. A code point beyond 16 bits
    // takes one element, and a null pointer leaves only the terminator.
    EXPECT_EQ(w.size(), 6u);
    EXPECT_EQ(w[5u], L'\0');
    w = L"\U0001F600x";
    EXPECT_EQ(elements(w), (std::vector<uint32_t>{0x1F600, 'x', 0}));
    w = static_cast<const wchar_t*>(nullptr);
    EXPECT_EQ(w.size(), 1u);
}

TEST(WideString, FromStrings) {
    struct Case {
        const char* name;
        STRING text;
        std::vector<uint32_t> elements;
    };
    // Windows-1252 bytes go through the table, so 0x80 becomes 0x20AC. Text tagged OEM is read as
    // Windows-1252 without conversion, so 0x81 stays 0x81. UTF-8 text is decoded, with a four-byte
    // sequence giving a single element.
    const Case cases[] = {
        {"1252", STRING("Z\xFCrich\x80"), {'Z', 0xFC, 'r', 'i', 'c', 'h', 0x20AC, 0}},
        {"OEM read as 1252", convertCharset(STRING("\xFC"), CHARSET_OEM), {0x81, 0}},
        {"UTF-8", encodeUTF8(STRING("Z\xFC")), {'Z', 0xFC, 0}},
        {"UTF-8 beyond 16 bits",
         encodeUTF8(STRING("a")) + STRING("\xF0\x9F\x98\x80").leftString(4),
         {'a', 0x1F600, 0}},
        {"empty", STRING(), {0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(elements(uSTRING(c.text)), c.elements) << c.name;

    struct Decode {
        const char* utf8;
        std::vector<uint32_t> elements;
    };
    // Malformed input follows the decodeUTF8 rules: a cut sequence gives the lead byte's bits, and
    // a lone continuation byte gives its low six bits (0xA4 becomes 0x24). An over-long run,
    // however, becomes 0xFFFD here rather than '?'.
    const Decode decodes[] = {
        {"\xE0\xA4\x95", {0x0915, 0}},
        {"\xF0\x9F\x98\x80", {0x1F600, 0}},
        {"\xC3"
         "A",
         {0x03, 'A', 0}},
        {"\xA4", {0x24, 0}},
        {"\xFF\xBF\xBF\xBF\xBF\xBF\xBF\xBF", {0xFFFD, 0}},
    };
    for (const Decode& d : decodes) {
        uSTRING w;
        w.decodeUtf8(STRING(d.utf8));
        EXPECT_EQ(elements(w), d.elements) << d.utf8;
    }
}

TEST(WideString, ToStrings) {
    uSTRING zurich(L"Z\u00FCrich");
    // toString chooses Windows-1252 when every element has a byte, even for plain ASCII, and UTF-8
    // for the whole string as soon as one element has none.
    STRING narrow = zurich.toString();
    EXPECT_EQ(bytes(narrow), "Z\xFCrich");
    EXPECT_EQ(narrow.getCharSet(), CHARSET_WINDOWS_1252);
    EXPECT_EQ(uSTRING(L"plain").toString().getCharSet(), CHARSET_WINDOWS_1252);
    EXPECT_EQ(bytes(uSTRING(L"\u20AC").toString()), "\x80");

    struct Case {
        const wchar_t* wide;
        const char* utf8;
    };
    const Case cases[] = {
        {L"\u0915", "\xE0\xA4\x95"},
        {L"a\U0001F600", "a\xF0\x9F\x98\x80"},
        {L"Z\u00FC\u0100", "Z\xC3\xBC\xC4\x80"},
    };
    for (const Case& c : cases) {
        STRING s = uSTRING(c.wide).toString();
        EXPECT_EQ(bytes(s), c.utf8);
        EXPECT_EQ(s.getCharSet(), CHARSET_UTF8);
        EXPECT_EQ(bytes(uSTRING(c.wide).toUtf8String()), c.utf8);
    }

    // An empty uSTRING still produces its own block tagged UTF-8, which is why the reference count
    // is 1.
    STRING nothing = uSTRING().toUtf8String();
    EXPECT_TRUE(nothing.isEmpty());
    EXPECT_EQ(nothing.refCount(), 1) << "an empty block, not the empty STRING";
    EXPECT_EQ(nothing.getCharSet(), CHARSET_UTF8);

    STRING name = encodeUTF8(STRING("Gr\xFC\xDF"
                                    "e \x80"));
    // Decoding UTF-8 into a uSTRING and encoding it again must reproduce the original bytes.
    EXPECT_EQ(uSTRING(name).toUtf8String(), name) << "UTF-8 survives the round trip";
}
