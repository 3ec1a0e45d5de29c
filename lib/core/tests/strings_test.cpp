/*
 * Checks STRING, a reference-counted text over StringBuffer blocks, and the buffer functions below
 * it. Copies share one block until one side changes. Capacities grow in steps of 32 above any
 * reserved floor. Every STRING carries a character-set tag that decides how joins convert bytes
 * and how texts compare. Further tests cover search, pattern matching, editing, newline styles and
 * the AllocError raised when the heap refuses. The helpers build strings holding the same source
 * text under different tags.
 */
#include "core/strings.h"

#include "core/charset.h"
#include "core/dynamicvar.h"
#include "core/errors.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vesk;

namespace {

// Takes the raw bytes up to the length, so expectations compare encodings exactly. STRING's own
// equality would treat a UTF-8 and a Windows-1252 text as equal.
std::string bytes(const STRING& s) {
    return std::string(s.c_str(), s.strlen());
}

// Plain construction; the tag comes from detection, and a byte with the high bit set yields
// CHARSET_WINDOWS_1252.
STRING windows1252(const char* text) {
    return STRING(text);
}
STRING utf8(const char* windows1252Text) {
    return encodeUTF8(STRING(windows1252Text));
}
STRING oem(const char* windows1252Text) {
    return convertCharset(STRING(windows1252Text), CHARSET_OEM);
}
// leftString returns an untagged block, so taking the whole text this way gives
// CHARSET_UNDETERMINED.
STRING undetermined(const char* text) {
    return STRING(text).leftString(INT_MAX);
}

} // namespace

TEST(StringBasics, EmptyStringsAndBlocks) {
    // A default STRING holds no block: refCount 0 and an undetermined tag. The empty literal
    // allocates a block tagged ASCII.
    STRING none;
    STRING empty("");
    EXPECT_EQ(none.strlen(), 0u);
    EXPECT_STREQ(none.c_str(), "");
    EXPECT_EQ(none.refCount(), 0) << "the default STRING owns no block";
    EXPECT_EQ(none.getCharSet(), CHARSET_UNDETERMINED);
    EXPECT_EQ(empty.strlen(), 0u);
    EXPECT_STREQ(empty.c_str(), "");
    EXPECT_EQ(empty.refCount(), 1);
    EXPECT_EQ(empty.getCharSet(), CHARSET_ASCII);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(empty.isEmpty());

    // A null pointer, a count of 0 and a NUL fill character each leave the STRING without a block.
    STRING fromNull(static_cast<const char*>(nullptr));
    EXPECT_EQ(fromNull.refCount(), 0);
    EXPECT_EQ(STRING('x', 0).refCount(), 0);
    EXPECT_EQ(STRING('\0', 5).refCount(), 0);
}

TEST(StringBasics, ConstructionTagsByDetection) {
    EXPECT_EQ(STRING("abc").getCharSet(), CHARSET_ASCII);
    EXPECT_EQ(STRING("Gr\xFC\xDF"
                     "e")
                  .getCharSet(),
              CHARSET_WINDOWS_1252);
    EXPECT_EQ(STRING('x', 3), "xxx");
    EXPECT_EQ(STRING('\xE4', 2).getCharSet(), CHARSET_WINDOWS_1252);

    STRING cut;
    // assign copies at most the given count and stops early at the source's NUL, so ("ab", 10)
    // yields "ab".
    cut.assign("abcdef", 3);
    EXPECT_EQ(cut, "abc");
    cut.assign("ab", 10);
    EXPECT_EQ(cut, "ab");
}

TEST(StringBasics, AssignsTextAndValues) {
    STRING s;
    s = "text";
    EXPECT_EQ(s, "text");
    // Assigning a DynamicVar stores its text form, so 42 becomes "42".
    s = DynamicVar(42);
    EXPECT_EQ(s, "42");
    s = DynamicVar("abc");
    EXPECT_EQ(s, "abc");
}

TEST(StringBasics, IndexBeyondTheEndGivesNul) {
    STRING s("ab");
    EXPECT_EQ(s[1], 'b');
    // Reading at or past the length gives '\0', even for a STRING without a block.
    EXPECT_EQ(s[2], '\0');
    EXPECT_EQ(s[100], '\0');
    EXPECT_EQ(STRING()[0], '\0');
}

TEST(StringCapacity, EdgeCases) {
    // A new block starts at 32 characters with a zero count and no tag. Blocks come from the C
    // heap and are released with std::free.
    StringBuffer* block = newBuffer();
    EXPECT_EQ(block->capacity, 32u);
    EXPECT_EQ(block->refCount, 0);
    EXPECT_EQ(block->charset, CHARSET_UNDETERMINED);
    // When the text fits, appendToBuffer returns the same pointer instead of moving the block.
    StringBuffer* same = appendToBuffer(block, "abc");
    EXPECT_EQ(same, block) << "'abc' fits the 32 characters of a new block";
    std::free(same);

    STRING s;
    // 33 characters round up to the next multiple of 32, which is 64.
    s += std::string(33, 'a').c_str();
    EXPECT_EQ(s.capacity(), 64u);

    STRING reserved;
    // reserve sets a floor: capacity is the larger of the floor and the length rounded up to 32.
    // Length 96 rounds to 96, below 100, so the block stays at 100; length 97 rounds to 128.
    reserved.reserve(100);
    EXPECT_EQ(reserved.capacity(), 100u);
    for (int i = 0; i < 96; ++i)
        reserved += 'x';
    EXPECT_EQ(reserved.capacity(), 100u) << "length 96 stays in the reserved block";
    reserved += 'x';
    EXPECT_EQ(reserved.capacity(), 128u) << "length 97 rounds up past the floor";
}

TEST(StringCapacity, AppendingCharactersMovesInStepsOf32) {
    STRING s;
    for (unsigned n = 1; n <= 200; ++n) {
        s += 'x';
        // Each length rounds up to a multiple of 32; for example n=33 gives (33+31)/32*32 = 64.
        ASSERT_EQ(s.capacity(), (n + 31) / 32 * 32) << "length " << n;
    }
    EXPECT_EQ(s.strlen(), 200u);
    EXPECT_EQ(s.getCharSet(), CHARSET_ASCII);
}

TEST(StringCapacity, ResizeRuleShrinksButNotBelowTheFloor) {
    struct Case {
        unsigned length, minimumSize, size;
        bool exact;
        unsigned capacity, lengthAfter;
    };
    // Without exact, size rounds up to 32 (40 gives 64); with exact it is kept (40). A size below
    // the length truncates the text (5). A floor of 100 wins over smaller sizes, even 0, and size
    // 0 without a floor gives capacity 0.
    const Case cases[] = {
        {10, 0, 10, false, 32, 10},  {10, 0, 40, false, 64, 10}, {10, 0, 40, true, 40, 10},
        {10, 0, 5, false, 32, 5},    {40, 0, 10, false, 32, 10}, {10, 100, 40, false, 100, 10},
        {10, 100, 0, false, 100, 0}, {0, 0, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        // minimumSize is set on the block after allocation so that only resizeBuffer sees the
        // floor under test.
        StringBuffer* b = reserveBuffer(nullptr, c.minimumSize ? c.minimumSize : 64);
        b->minimumSize = c.minimumSize;
        b = appendCharsToBuffer(b, 'x', c.length);
        b = resizeBuffer(b, c.size, c.exact);
        EXPECT_EQ(b->capacity, c.capacity) << c.length << " " << c.size;
        EXPECT_EQ(b->length, c.lengthAfter) << c.length << " " << c.size;
        // After every resize the text stays NUL-terminated at its length.
        EXPECT_EQ(b->text()[b->length], '\0');
        std::free(b);
    }
}

TEST(StringSharing, CopiesShareUntilOneChanges) {
    using Change = void (*)(STRING&);
    // Each change forces the copy onto its own block, even reserve, which leaves the text as it
    // is. The source holds blanks, CR LF and mixed case, so every edit has something to act on.
    const Change changes[] = {
        [](STRING& s) { s += 'x'; },
        [](STRING& s) { s += "xyz"; },
        [](STRING& s) { s += STRING("xyz"); },
        [](STRING& s) { s.appendChars('-', 3); },
        [](STRING& s) { s.toUpper(); },
        [](STRING& s) { s.toLower(); },
        [](STRING& s) { s.stripBlanks(); },
        [](STRING& s) { s.replaceChar('a', 'b'); },
        [](STRING& s) { s.stripTrailingChar(' '); },
        [](STRING& s) { s.cutLeft(2); },
        [](STRING& s) { s.reserve(200); },
        [](STRING& s) { s.fixedWidth(4, true); },
        [](STRING& s) { s.convertNewlines(NEWLINE_CR); },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        STRING original(" a\r\nBcd ");
        STRING copy(original);
        // Before the change, both share one block: equal text pointers and a count of 2.
        EXPECT_EQ(copy.c_str(), original.c_str());
        EXPECT_EQ(original.refCount(), 2);
        changes[i](copy);
        EXPECT_EQ(bytes(original), " a\r\nBcd ") << "change " << i;
        EXPECT_NE(copy.c_str(), original.c_str()) << "change " << i;
        EXPECT_EQ(original.refCount(), 1) << "change " << i;
        EXPECT_EQ(copy.refCount(), 1) << "change " << i;
    }
}

TEST(StringSharing, AssignmentSharesAndReleases) {
    STRING a("text");
    STRING b;
    b = a;
    EXPECT_EQ(a.refCount(), 2);
    // Assigning the block a STRING already shares leaves the count at 2.
    b = a;
    EXPECT_EQ(a.refCount(), 2) << "assigning the shared block again changes nothing";
    b = STRING("other");
    EXPECT_EQ(a.refCount(), 1);
    // Moving passes the block on without adding a reference.
    STRING moved(std::move(b));
    EXPECT_EQ(moved, "other");
    EXPECT_EQ(moved.refCount(), 1);
}

TEST(StringSharing, ReferenceCountsSurviveThreads) {
    STRING shared("shared between the order server's threads");
    std::vector<std::thread> threads;
    // Eight threads copy and assign 20000 times each, and every 16th copy detaches by appending. A
    // count of 1 afterwards shows no increment or decrement was lost between threads.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&shared] {
            for (int i = 0; i < 20000; ++i) {
                STRING copy(shared);
                STRING other;
                other = copy;
                if (i % 16 == 0) other += 'x';
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(shared.refCount(), 1);
    EXPECT_EQ(shared, "shared between the order server's threads");
}

TEST(StringAppend, OwnTextIsCopiedBeforeTheBlockMoves) {
    const std::string digits = "0123456789012345678901234567890123456789";
    // 32 characters fill their block exactly, so s += s must grow it while reading its own text.
    // That text is copied first, before the block can move.
    STRING s(digits.substr(0, 32).c_str());
    ASSERT_EQ(s.capacity(), 32u);
    s += s;
    EXPECT_EQ(bytes(s), digits.substr(0, 32) + digits.substr(0, 32));

    STRING t(digits.c_str());
    ASSERT_EQ(t.capacity(), 64u);
    // 40 characters plus the 38 from offset 2 make 78, which rounds to a capacity of 96.
    t += t.c_str() + 2;
    EXPECT_EQ(bytes(t), digits + digits.substr(2));
    EXPECT_EQ(t.capacity(), 96u);

    STRING u("0123456789");
    // Assigning from inside the block's own text, at an offset or at its start, must read the
    // bytes before overwriting them.
    u.assign(u.c_str() + 1);
    EXPECT_EQ(u, "123456789");
    u.assign(u.c_str());
    EXPECT_EQ(u, "123456789");

    STRING shared("abc");
    STRING copy(shared);
    // The shared copy detaches before appending itself; "abcabc" from offset 4 then adds "bc".
    copy += copy;
    EXPECT_EQ(copy, "abcabc");
    EXPECT_EQ(shared, "abc");
    copy += copy.c_str() + 4;
    EXPECT_EQ(copy, "abcabcbc");
}

TEST(StringAppend, OwnTextInBufferOperations) {
    std::string expected = "0123456789abcdefghijklmnopqrstuv";
    // The 32 characters fill the block. Each call below takes its source from inside b itself, and
    // a std::string follows the same edits to give the expected text.
    StringBuffer* b = appendToBuffer(nullptr, expected.c_str());
    ASSERT_EQ(b->capacity, 32u);
    b = appendToBuffer(b, b->text() + 30);
    expected += expected.substr(30);
    EXPECT_EQ(std::string(b->text()), expected);
    b = insertIntoBuffer(b, 1, b->text());
    expected.insert(1, expected);
    EXPECT_EQ(std::string(b->text()), expected);
    b = assignToBuffer(b, b->text() + 60);
    expected = expected.substr(60);
    EXPECT_EQ(std::string(b->text()), expected);
    b = replaceText(b, 2, 1, b->text());
    expected.replace(2, 1, expected);
    EXPECT_EQ(std::string(b->text()), expected);
    EXPECT_EQ(b->length, expected.size());
    std::free(b);
}

TEST(StringAppend, CharacterSetsOfJoins) {
    struct Case {
        const char* name;
        STRING left, right;
        std::string bytes;
        int tag;
    };
    // Each row fixes the joined bytes and tag. UTF-8 + Windows-1252 converts the right side and
    // yields UTF-8. OEM + Windows-1252 keeps both byte sequences under the left side's tag. An
    // undetermined side is joined byte for byte.
    const Case cases[] = {
        {"ASCII + UTF-8", STRING("Pfad\\"), utf8("Z\xFCrich"), "Pfad\\Z\xC3\xBCrich", CHARSET_UTF8},
        {"1252 + UTF-8", windows1252("Z\xFCrich"), utf8("x"), "Z\xC3\xBCrichx", CHARSET_UTF8},
        {"UTF-8 + 1252", utf8("a"), windows1252("\xE4"), "a\xC3\xA4", CHARSET_UTF8},
        {"UTF-8 + OEM", utf8("a"), oem("\xFC"), "a\xC3\xBC", CHARSET_UTF8},
        {"OEM + UTF-8", oem("\xFC"), utf8("\xE4"), "\xC3\xBC\xC3\xA4", CHARSET_UTF8},
        {"OEM + 1252", oem("\xFC"), windows1252("\xFC"), "\x81\xFC", CHARSET_OEM},
        {"1252 + OEM", windows1252("\xFC"), oem("\xFC"), "\xFC\x81", CHARSET_WINDOWS_1252},
        {"empty + UTF-8", STRING(), utf8("\xE4"), "\xC3\xA4", CHARSET_UTF8},
        {"empty + OEM", STRING(), oem("\xFC"), "\x81", CHARSET_OEM},
        {"empty + ASCII", STRING(), STRING("ab"), "ab", CHARSET_ASCII},
        {"empty + empty block", STRING(), STRING(""), "", CHARSET_ASCII},
        {"ASCII + 1252", STRING("a"), windows1252("\xE4"), "a\xE4", CHARSET_WINDOWS_1252},
        {"1252 + ASCII", windows1252("\xE4"), STRING("a"),
         "\xE4"
         "a",
         CHARSET_WINDOWS_1252},
        {"ASCII + ASCII", STRING("a"), STRING("b"), "ab", CHARSET_ASCII},
        {"ASCII + nothing", STRING("a"), STRING(), "a", CHARSET_ASCII},
        {"undetermined + ASCII", undetermined("\xE4"), STRING("a"),
         "\xE4"
         "a",
         CHARSET_WINDOWS_1252},
        {"undetermined + UTF-8", undetermined("\xE4"), utf8("a"),
         "\xE4"
         "a",
         CHARSET_WINDOWS_1252},
        {"ASCII + undetermined", STRING("a"), undetermined("\xE4"), "a\xE4", CHARSET_ASCII},
        {"UTF-8 + undetermined", utf8("a"), undetermined("\xE4"), "a\xE4", CHARSET_UTF8},
    };
    for (const Case& c : cases) {
        // The left operand is copied beforehand so that the join can be shown to leave it
        // unchanged.
        STRING left(c.left);
        STRING joined = c.left + c.right;
        EXPECT_EQ(bytes(joined), c.bytes) << c.name;
        EXPECT_EQ(joined.getCharSet(), c.tag) << c.name;
        EXPECT_EQ(bytes(c.left), bytes(left)) << c.name << ": the operand stays";
    }
}

TEST(StringAppend, CharacterSetsOfTextAndCharacters) {
    struct Case {
        const char* name;
        STRING start;
        void (*append)(STRING&);
        std::string bytes;
        int tag;
    };
    // Text or a character with the high bit set, added to a UTF-8 string, arrives in its multibyte
    // form. A NUL character, a null pointer and a count of 0 add nothing and keep the tag.
    const Case cases[] = {
        {"ASCII += high byte text", STRING("abc"), [](STRING& s) { s += "\xE4"; }, "abc\xE4",
         CHARSET_WINDOWS_1252},
        {"UTF-8 += high byte text", utf8("a"),
         [](STRING& s) {
             s += "\xE4"
                  "b\x80";
         },
         "a\xC3\xA4"
         "b\xE2\x82\xAC",
         CHARSET_UTF8},
        {"UTF-8 += high char", utf8("a"), [](STRING& s) { s += '\xE4'; }, "a\xC3\xA4", CHARSET_UTF8},
        {"UTF-8 appendChars", utf8("a"), [](STRING& s) { s.appendChars('\x80', 2); },
         "a\xE2\x82\xAC\xE2\x82\xAC", CHARSET_UTF8},
        {"UTF-8 += ASCII char", utf8("a"), [](STRING& s) { s += 'b'; }, "ab", CHARSET_UTF8},
        {"ASCII += high char", STRING("a"), [](STRING& s) { s += '\xE4'; }, "a\xE4", CHARSET_WINDOWS_1252},
        {"OEM += high char", oem("\xFC"), [](STRING& s) { s += '\xE4'; }, "\x81\xE4", CHARSET_OEM},
        {"empty += char", STRING(), [](STRING& s) { s += 'a'; }, "a", CHARSET_ASCII},
        {"empty += text", STRING(), [](STRING& s) { s += "ab"; }, "ab", CHARSET_ASCII},
        {"empty += empty text", STRING(), [](STRING& s) { s += ""; }, "", CHARSET_ASCII},
        {"undetermined += ASCII char", undetermined("\xE4"), [](STRING& s) { s += 'a'; },
         "\xE4"
         "a",
         CHARSET_ASCII},
        {"undetermined += text", undetermined("\xE4"), [](STRING& s) { s += "a"; },
         "\xE4"
         "a",
         CHARSET_WINDOWS_1252},
        {"NUL char", STRING("a"), [](STRING& s) { s += '\0'; }, "a", CHARSET_ASCII},
        {"null text", STRING("a"), [](STRING& s) { s += static_cast<const char*>(nullptr); }, "a",
         CHARSET_ASCII},
        {"count 0", STRING("a"), [](STRING& s) { s.appendChars('x', 0); }, "a", CHARSET_ASCII},
    };
    for (const Case& c : cases) {
        STRING s(c.start);
        c.append(s);
        EXPECT_EQ(bytes(s), c.bytes) << c.name;
        EXPECT_EQ(s.getCharSet(), c.tag) << c.name;
    }
}

TEST(StringAppend, FreeOperators) {
    STRING s("b");
    // The free operators build new STRINGs; s keeps its text and remains the sole owner of its
    // block.
    EXPECT_EQ(s + "c", "bc");
    EXPECT_EQ(s + 'c', "bc");
    EXPECT_EQ(s + STRING("c"), "bc");
    EXPECT_EQ("a" + s, "ab");
    EXPECT_EQ('a' + s, "ab");
    EXPECT_EQ(static_cast<const char*>(nullptr) + s, "b");
    EXPECT_EQ(STRING("a") + s + "c" + 'd', "abcd");
    EXPECT_EQ(s, "b");
    EXPECT_EQ(s.refCount(), 1);
}

TEST(StringCompare, OrderAndEquality) {
    struct Case {
        STRING a, b;
        int sign, signCI;
    };
    // Rows give the expected order with and without case. A missing block equals an empty one, and
    // a shorter prefix sorts first. A high byte can sort after an ASCII letter by bytes but before
    // it without case. The same text tagged UTF-8 and Windows-1252 compares equal.
    const Case cases[] = {
        {STRING(""), STRING(), 0, 0},
        {STRING(), STRING("a"), -1, -1},
        {STRING("a"), STRING(""), 1, 1},
        {STRING("a"), STRING("ab"), -1, -1},
        {STRING("A"), STRING("a"), -1, 0},
        {STRING("A"), STRING("\xC4"), -1, -1},
        {STRING("\xC4"), STRING("B"), -1, -1},
        {STRING("\xE4"), STRING("B"), 1, -1},
        {STRING("9"), STRING("A"), -1, -1},
        {STRING("z"), STRING("!"), -1, -1},
        {STRING("stra\xDF"
                "e"),
         STRING("STRASSE"), 1, 1},
        {STRING("\xC4rger"), STRING("\xE4rger"), -1, 0},
        {utf8("Z\xFCrich"), windows1252("Z\xFCrich"), 0, 0},
        {windows1252("\xC4"), utf8("B"), -1, -1},
        {STRING("abcdefghijklmnopqrstuvwxyz0"), STRING("abcdefghijklmnopqrstuvwxyz1"), -1, -1},
    };
    // Reduces a comparison result of any size to -1, 0 or 1.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(c.a.compare(c.b)), c.sign) << c.a << " / " << c.b;
        EXPECT_EQ(sign(c.b.compare(c.a)), -c.sign) << c.b << " / " << c.a;
        EXPECT_EQ(sign(c.a.compareCI(c.b)), c.signCI) << c.a << " / " << c.b;
        // The char* overloads are checked only without UTF-8, since a raw pointer carries no tag
        // to convert from.
        if (c.a.getCharSet() != CHARSET_UTF8 && c.b.getCharSet() != CHARSET_UTF8) {
            EXPECT_EQ(sign(c.a.compare(c.b.c_str())), c.sign) << c.a << " / " << c.b;
            EXPECT_EQ(sign(c.a.compareCI(c.b.c_str())), c.signCI) << c.a << " / " << c.b;
        }
        EXPECT_EQ(c.a == c.b, c.sign == 0);
        EXPECT_EQ(c.a < c.b, c.sign < 0);
        // CI_STRING compares with compareCI, both against another CI_STRING and against a plain
        // STRING.
        EXPECT_EQ(CI_STRING(c.a) == CI_STRING(c.b), c.signCI == 0);
        EXPECT_EQ(CI_STRING(c.a) < c.b, c.signCI < 0);
    }
    EXPECT_EQ(STRING().compare(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(STRING("a").compare(""), 1);
}

TEST(StringCompare, EmbeddedNulEndsTheText) {
    // After replaceChar the texts differ only past an embedded NUL, which ends the comparison.
    STRING a("abcdefgXdefghijk"), b("abcdefgXxyzxyzxy");
    a.replaceChar('X', '\0');
    b.replaceChar('X', '\0');
    EXPECT_EQ(a.compare(b), 0);
}

TEST(StringCompare, BlockComparisonAgreesWithTheTextWalk) {
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    std::string base;
    // Eighty characters cycling through 50 values from 'A'.
    for (int i = 0; i < 80; ++i)
        base += static_cast<char>('A' + i % 50);
    for (size_t length = 1; length <= base.size(); ++length) {
        for (size_t pos = 0; pos < length; ++pos) {
            std::string other = base.substr(0, length);
            // For every length and position, one high byte is changed, and compare must agree in
            // sign with compareText's walk over the C strings.
            other[pos] = '\xE4';
            STRING a(base.substr(0, length).c_str()), b(other.c_str());
            int expected = sign(compareText(a.c_str(), b.c_str()));
            ASSERT_EQ(sign(a.compare(b)), expected) << length << " " << pos;
            ASSERT_EQ(sign(b.compare(a)), -expected) << length << " " << pos;
            STRING prefix(base.substr(0, pos).c_str());
            ASSERT_EQ(sign(prefix.compare(a)), -1) << length << " " << pos;
            // The NUL needs a later position, length - 1, for the other difference, so that the
            // difference lies past the end of both texts.
            if (pos + 1 < length) {
                std::string x = base.substr(0, length), y = x;
                x[pos] = y[pos] = '\x01';
                y[length - 1] = '\xE4';
                STRING withNul(x.c_str()), otherWithNul(y.c_str());
                withNul.replaceChar('\x01', '\0');
                otherWithNul.replaceChar('\x01', '\0');
                ASSERT_EQ(withNul.compare(otherWithNul), 0) << "a NUL at " << pos << " ends both texts";
            }
        }
    }
}

TEST(StringCompare, CaseInsensitiveStringEquality) {
    CI_STRING path("C:/Programme/Kasse");
    EXPECT_TRUE(path == "c:/programme/KASSE");
    EXPECT_TRUE(path == STRING("C:/PROGRAMME/KASSE"));
    EXPECT_TRUE(STRING("C:/PROGRAMME/KASSE") == path);
    EXPECT_FALSE(path != "c:/programme/kasse");
}

TEST(StringSearch, SearchText) {
    struct Case {
        const char* text;
        const char* what;
        int start;
        bool wholeWord, caseSensitive, forward;
        int found;
    };
    // With wholeWord, "is" inside "This" is skipped (5, not 2), and "isis" has no match. Backward
    // search finds a match starting before start (from 5 it finds 2). A negative start finds
    // nothing, and an empty needle returns start. A high byte counts as a word character, so the
    // match at 1 is skipped for 4.
    const Case cases[] = {
        {"This is", "is", 0, true, true, true, 5},         {"This is", "is", 0, false, true, true, 2},
        {"This is", "IS", 0, false, false, true, 2},       {"This is", "IS", 0, false, true, true, -1},
        {"This is", "is", 3, false, true, true, 5},        {"This is", "is", 6, false, true, false, 5},
        {"This is", "is", 5, false, true, false, 2},       {"This is", "is", 6, true, true, false, 5},
        {"This is", "is", 1, false, true, false, -1},      {"(is)", "is", 0, true, true, true, 1},
        {"isis", "is", 0, true, true, true, -1},           {"This is", "is", -1, false, true, true, -1},
        {"This is", "This is!", 0, false, true, true, -1}, {"abc", "", 1, false, true, true, 1},
        {"a\xE4x \xE4", "\xE4", 0, true, true, true, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(STRING(c.text).searchText(c.what, c.start, c.wholeWord, c.caseSensitive, c.forward),
                  c.found)
            << c.text << " / " << c.what << " from " << c.start;
    EXPECT_EQ(STRING().searchText("a"), -1);
}

TEST(StringSearch, SearchChar) {
    STRING s("a/b/c");
    EXPECT_EQ(s.searchChar('/'), 1);
    EXPECT_EQ(s.searchChar('/', 2), 3);
    EXPECT_EQ(s.searchChar('/', 4), -1);
    EXPECT_EQ(s.searchChar('x'), -1);
    // A start at or past the length returns -1 without reading beyond the text.
    EXPECT_EQ(s.searchChar('/', 6), -1) << "a start beyond the length finds nothing";
    EXPECT_EQ(s.searchChar('/', 1000000), -1);
    EXPECT_EQ(STRING().searchChar('a'), -1);
    EXPECT_EQ(s.searchCharBackward('/'), 3);
    // The terminating NUL is found at the length, 5, but an empty text has none to find.
    EXPECT_EQ(s.searchCharBackward('\0'), 5);
    EXPECT_EQ(s.searchCharBackward('x'), -1);
    EXPECT_EQ(STRING("").searchCharBackward('\0'), -1);
}

TEST(StringSearch, PrefixesAndSuffixes) {
    STRING s("Kasse.EXE");
    EXPECT_TRUE(s.beginsWith("Kas"));
    EXPECT_FALSE(s.beginsWith("kas"));
    EXPECT_TRUE(s.beginsWithCI("kAS"));
    EXPECT_TRUE(s.endsWith(".EXE"));
    EXPECT_FALSE(s.endsWith(".exe"));
    EXPECT_TRUE(s.endsWithCI(".exe"));
    EXPECT_FALSE(s.endsWith("xKasse.EXE"));
    EXPECT_TRUE(s.beginsWith(""));
    // A null or empty prefix or suffix always matches, except that a default STRING begins only
    // with "".
    EXPECT_TRUE(s.endsWith(nullptr));
    EXPECT_FALSE(STRING().beginsWith("a"));
    EXPECT_TRUE(STRING().beginsWith(""));
    EXPECT_TRUE(STRING("\xE4rger").beginsWithCI("\xC4R"));
}

TEST(StringSearch, MatchPattern) {
    struct Case {
        const char* text;
        const char* pattern;
        bool matches;
    };
    // '*' matches any run and '?' one character. "a*?" still matches "a", "abc**" does not match
    // "abc", and an empty text or pattern never matches.
    const Case cases[] = {
        {"abc", "a*", true},      {"abc", "a?c", true},      {"abc", "*d", false},       {"a", "a*?", true},
        {"abc", "abc**", false},  {"abc", "abc*", true},     {"abc", "abc", true},       {"abc", "ab", false},
        {"abc", "abcd", false},   {"abc", "*", true},        {"abc", "*?", true},        {"ab", "a*?b", true},
        {"x.awr", "*.awr", true}, {"x.AWR", "*.awr", false}, {"a.b.awr", "*.awr", true}, {"abc", "???", true},
        {"abc", "????", false},   {"", "*", false},          {"abc", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(STRING(c.text).matchPattern(c.pattern), c.matches) << c.text << " ~ " << c.pattern;
    EXPECT_FALSE(STRING().matchPattern("*"));
    EXPECT_FALSE(STRING("a").matchPattern(nullptr));
}

TEST(StringEditing, FixedWidth) {
    struct Case {
        const char* text;
        unsigned width;
        bool left;
        const char* result;
    };
    // Text longer than the width is cut at the far end and marked with "..." (left keeps the
    // start). Shorter text is padded with spaces on the other side. Widths below 3 keep only dots.
    const Case cases[] = {
        {"abcdef", 4, true, "a..."}, {"abcdef", 4, false, "...f"}, {"abc", 5, true, "abc  "},
        {"abc", 5, false, "  abc"},  {"abc", 3, true, "abc"},      {"abcdef", 2, true, ".."},
        {"abcdef", 0, false, ""},    {"", 2, true, "  "},
    };
    for (const Case& c : cases) {
        STRING s(c.text);
        EXPECT_EQ(s.fixedWidth(c.width, c.left), c.result) << c.text << " " << c.width << " " << c.left;
    }
}

TEST(StringEditing, CutAndStrip) {
    STRING s("abc");
    // Cutting at least the whole length empties the STRING and releases its block.
    s.cutLeft(10);
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(s.refCount(), 0) << "the block is released";

    STRING t("abcdef");
    t.cutLeft(2);
    EXPECT_EQ(t, "cdef");
    // Cutting from the left keeps the block's capacity.
    EXPECT_EQ(t.capacity(), 32u);

    STRING blanks(" \t a  b \r\n");
    blanks.stripBlanks();
    EXPECT_EQ(blanks, "a  b");
    STRING onlyBlanks("   ");
    EXPECT_EQ(onlyBlanks.stripBlanks(), "");
    // Only bytes that are blanks in the C locale are stripped, so high bytes stay.
    EXPECT_EQ(STRING("\xA0x\xA0").stripBlanks(), "\xA0x\xA0") << "only the C locale's blanks";

    // When every character matches, one is kept, so "000" becomes "0".
    EXPECT_EQ(STRING("000").stripTrailingChar('0'), "0");
    EXPECT_EQ(STRING("1.500").stripTrailingChar('0'), "1.5");

    StringBuffer* b = appendToBuffer(nullptr, "00120");
    b = stripLeadingChar(b, '0');
    EXPECT_STREQ(b->text(), "120");
    EXPECT_EQ(b->length, 3u);
    std::free(b);
}

TEST(StringEditing, CaseMapping) {
    // Case mapping works on single bytes; a byte with no single-byte counterpart, like the one
    // before 'e', stays as it is.
    EXPECT_EQ(bytes(STRING("stra\xDF"
                           "e \xE4\xFF\x9A")
                        .toUpper()),
              "STRA\xDF"
              "E \xC4\x9F\x8A");
    EXPECT_EQ(bytes(STRING("\xC4RGER \xD7").toLower()), "\xE4rger \xD7");
    EXPECT_EQ(STRING("a/b/c").replaceChar('/', '\\'), "a\\b\\c");
}

TEST(StringEditing, LeftAndRightStrings) {
    STRING s("Gr\xFC\xDF"
             "e");
    EXPECT_EQ(bytes(s.leftString(3)), "Gr\xFC");
    // leftString returns an untagged block even when the source was detected.
    EXPECT_EQ(s.leftString(3).getCharSet(), CHARSET_UNDETERMINED);
    EXPECT_EQ(bytes(s.rightString(2)), "\xDF"
                                       "e");
    EXPECT_EQ(s.rightString(100), s);
    // A negative count gives an empty text; a count over the length gives the whole text.
    EXPECT_EQ(s.leftString(-1), "");
    EXPECT_TRUE(STRING().leftString(3).isEmpty());
}

TEST(StringNewlines, StylesCountsAndConversion) {
    struct Case {
        const char* text;
        int style;
        unsigned count;
    };
    // The style comes from the first newline found; "a\n\rb" has one LF CR newline. Text without
    // any newline reports CRLF.
    const Case styles[] = {
        {"a\rb\rc", NEWLINE_CR, 2},  {"a\nb\nc", NEWLINE_LF, 2}, {"a\r\nb\r\n", NEWLINE_CRLF, 2},
        {"a\n\rb", NEWLINE_LFCR, 1}, {"abc", NEWLINE_CRLF, 0},   {"", NEWLINE_CRLF, 0},
    };
    for (const Case& c : styles) {
        EXPECT_EQ(STRING(c.text).getNewlineStyle(), c.style) << c.text;
        EXPECT_EQ(STRING(c.text).countNewlines(), c.count) << c.text;
    }
    EXPECT_EQ(STRING().getNewlineStyle(), NEWLINE_CRLF);

    struct Conversion {
        const char* text;
        int style;
        const char* result;
    };
    // Newlines of the detected style are converted, and stray CR or LF bytes of other forms are
    // dropped. In "a\r\nb\nc\r", CR LF becomes LF and the lone "\n" and "\r" disappear, giving
    // "a\nbc".
    const Conversion conversions[] = {
        {"a\nb\nc", NEWLINE_CRLF, "a\r\nb\r\nc"}, {"a\r\nb\r\n", NEWLINE_LF, "a\nb\n"},
        {"a\r\nb\nc\r", NEWLINE_LF, "a\nbc"},     {"a\rb", NEWLINE_LFCR, "a\n\rb"},
        {"a\rb\nc", NEWLINE_LF, "a\nbc"},         {"a\nb", NEWLINE_LF, "a\nb"},
    };
    for (const Conversion& c : conversions) {
        STRING s(c.text);
        EXPECT_EQ(s.convertNewlines(c.style), c.result) << c.text;
    }
}

TEST(StringBufferLayer, InsertDeleteReplace) {
    StringBuffer* b = appendToBuffer(nullptr, "held");
    // An insert position past the end appends.
    b = insertIntoBuffer(b, 100, "!");
    b = insertIntoBuffer(b, 0, "be");
    EXPECT_STREQ(b->text(), "beheld!");
    b = insertCharsIntoBuffer(b, 2, '-', 3);
    EXPECT_STREQ(b->text(), "be---held!");
    b = replaceText(b, 2, 3, "+");
    EXPECT_STREQ(b->text(), "be+held!");
    b = replaceText(b, 0, 2, "once ");
    EXPECT_STREQ(b->text(), "once +held!");
    // 11 characters plus 40 make 51, which rounds to 64.
    b = appendCharsToBuffer(b, 'x', 40);
    EXPECT_EQ(b->capacity, 64u);
    // Deleting past the end removes nothing more; the text stays at 11 characters, and the block
    // shrinks back to 32.
    b = deleteFromBuffer(b, 11, 100);
    EXPECT_STREQ(b->text(), "once +held!");
    EXPECT_EQ(b->capacity, 32u) << "deleting shrinks the block";
    b = deleteFromBuffer(b, 4, 2);
    EXPECT_STREQ(b->text(), "onceheld!");
    std::free(b);

    EXPECT_EQ(subString(nullptr, 0, 1), nullptr);
    StringBuffer* s = appendToBuffer(nullptr, "abc");
    // subString returns null for a null block and for a start past the length. Otherwise the
    // result is untagged and unreferenced.
    EXPECT_EQ(subString(s, 4, 1), nullptr);
    StringBuffer* tail = subString(s, 1, 100);
    EXPECT_STREQ(tail->text(), "bc");
    EXPECT_EQ(tail->charset, CHARSET_UNDETERMINED);
    EXPECT_EQ(tail->refCount, 0);
    StringBuffer* copy = cloneBuffer(nullptr, s);
    EXPECT_STREQ(copy->text(), "abc");
    EXPECT_EQ(appendBuffer(nullptr, nullptr), nullptr);
    StringBuffer* emptyBlock = appendToBuffer(nullptr, "");
    // A block made from empty text has capacity 0.
    EXPECT_EQ(emptyBlock->capacity, 0u);
    for (StringBuffer* p : {s, tail, copy, emptyBlock})
        std::free(p);
}

TEST(StringFailure, HeapRefusalRaisesAndKeepsTheText) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Sanitizer allocators do not return null, so the refusal path cannot be reached under them.
    GTEST_SKIP() << "the sanitizer's allocator does not return null";
#endif
    STRING s("keep me");
    unsigned capacity = s.capacity();
    long pages = 0;
    // The first field of statm is the process's total size in pages.
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    ASSERT_GT(pages, 0);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
    rlimit low = old;
    // The address-space limit is set to the current size plus 256 MiB, so reserving about 4 GiB or
    // appending INT_MAX characters must fail.
    low.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (256u << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &low), 0);
    bool reserveThrew = false, appendThrew = false;
    try {
        s.reserve(0xFFFFFF00u);
    } catch (const AllocError&) {
        reserveThrew = true;
    }
    try {
        s.appendChars('x', INT_MAX);
    } catch (const AllocError&) {
        appendThrew = true;
    }
    // The old limit is restored before any check, so later tests run with the normal address
    // space.
    setrlimit(RLIMIT_AS, &old);
    EXPECT_TRUE(reserveThrew);
    EXPECT_TRUE(appendThrew);
    EXPECT_EQ(s, "keep me");
    // After both refusals the text and capacity are unchanged.
    EXPECT_EQ(s.capacity(), capacity);
    EXPECT_STREQ(AllocError().what(), "Memory Allocation Failed");
}
