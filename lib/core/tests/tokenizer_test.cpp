/*
 * Checks the tokenizing helpers against tables of inputs and expected outputs: the T_STRING token
 * walk, splitWords with its grouping flags, splitCommandLine, urlEncode, splitInPlace and
 * findInStringList. Each loop runs every case and names the failing input in its message. The
 * array tests put "old" in first to show that each call clears the array before filling it.
 */
#include "core/charset.h"
#include "core/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vesk;

namespace {

using Words = std::vector<std::string>;

Words toWords(const ArrayOfStrings& array) {
    Words words;
    for (const STRING& s : array)
        words.emplace_back(s.c_str());
    return words;
}

// Walks tokens the way callers do: one getFirstToken, then getNextToken while hasNextToken holds.
// The first token is always taken, so empty text yields one empty token rather than none.
Words tokenize(T_STRING text, const char* delimiters, bool keepBlanks) {
    Words tokens;
    tokens.emplace_back(text.getFirstToken(delimiters, keepBlanks).c_str());
    while (text.hasNextToken())
        tokens.emplace_back(text.getNextToken(keepBlanks).c_str());
    return tokens;
}

} // namespace

TEST(Tokenizer, SplitsAtEveryDelimiter) {
    struct Case {
        const char* text;
        const char* delimiters;
        bool keepBlanks;
        Words tokens;
    };
    // Empty fields count: in "a,,b," the final comma leaves an empty remainder, which gives a
    // trailing "". Blanks around a token, tabs included, are stripped unless keepBlanks is set,
    // and any character of the delimiter string splits.
    const std::vector<Case> cases = {
        {"a,,b,", ",", false, {"a", "", "b", ""}},
        {" x , y ", ",", false, {"x", "y"}},
        {" x , y ", ",", true, {" x ", " y "}},
        {"GET /a b HTTP/1.1", " ", false, {"GET", "/a", "b", "HTTP/1.1"}},
        {"a;b,c", ",;", false, {"a", "b", "c"}},
        {"abc", ",", false, {"abc"}},
        {",", ",", false, {"", ""}},
        {" \t, ", ",", false, {"", ""}},
        {"", ",", false, {""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tokenize(T_STRING(c.text), c.delimiters, c.keepBlanks), c.tokens)
            << "'" << c.text << "' keepBlanks " << c.keepBlanks;
}

TEST(Tokenizer, EndOfTokensStaysEnded) {
    T_STRING empty;
    EXPECT_TRUE(empty.getFirstToken(",").isEmpty());
    EXPECT_FALSE(empty.hasNextToken());
    EXPECT_TRUE(empty.getNextToken().isEmpty());

    // Once the last token is taken, every further getNextToken stays empty and the text itself is
    // unchanged.
    T_STRING text("a,b");
    text.getFirstToken(",");
    EXPECT_EQ(text.getNextToken(), "b");
    EXPECT_FALSE(text.hasNextToken());
    EXPECT_TRUE(text.getNextToken().isEmpty());
    EXPECT_TRUE(text.getNextToken().isEmpty());
    EXPECT_EQ(text, "a,b") << "the tokenized text is never changed";

    T_STRING untouched("a,b");
    EXPECT_FALSE(untouched.hasNextToken());
    EXPECT_TRUE(untouched.getNextToken().isEmpty()) << "no getFirstToken yet";
}

TEST(Tokenizer, AssigningTextEndsTokenizingButCopyingKeepsThePosition) {
    T_STRING text("a,b,c");
    text.getFirstToken(",");

    // The copy starts at the original's position and then advances on its own, so both read "b".
    T_STRING copy(text);
    EXPECT_EQ(copy.getNextToken(), "b");
    EXPECT_EQ(text.getNextToken(), "b") << "the copy moves its own position";

    // Either assignment form drops the position, so new text yields nothing until the next
    // getFirstToken.
    text = STRING("x,y");
    EXPECT_FALSE(text.hasNextToken());
    text.getFirstToken(",");
    text = "z";
    EXPECT_FALSE(text.hasNextToken());
}

TEST(Tokenizer, TokensAreFreshTextsTaggedByTheirBytes) {
    // Each token gets the character set that its own bytes need, "ä" Windows-1252 and "a" plain
    // ASCII, and carries no tokenizing state.
    T_STRING text("ä,a"_ansi);
    T_STRING first = text.getFirstToken(",");
    EXPECT_EQ(first.getCharSet(), CHARSET_WINDOWS_1252);
    EXPECT_FALSE(first.hasNextToken());
    EXPECT_EQ(text.getNextToken().getCharSet(), CHARSET_ASCII);
}

TEST(SplitWords, BlanksInsideQuotesAndBracketsStayInTheWord) {
    struct Case {
        const char* text;
        unsigned flags;
        Words words;
    };
    const char* quoted = "a  \"b c\" d";
    // As the cases show, 0x01 and 0x02 both group double quotes, 0x04 braces, 0x08 brackets and
    // 0x10 parentheses. Only a blank splits, so a tab stays inside a word. A stray ")" protects
    // every later blank, and a "(" inside quotes is still counted, so the quoted "a (b" followed
    // by c) stays one word.
    const std::vector<Case> cases = {
        {quoted, 0x01, {"a", "\"b c\"", "d"}},
        {quoted, 0x02, {"a", "\"b c\"", "d"}},
        {quoted, 0x03, {"a", "\"b c\"", "d"}},
        {quoted, 0, {"a", "\"b", "c\"", "d"}},
        {"f(a b) [c d]", 0x18, {"f(a b)", "[c d]"}},
        {"f(a b) [c d]", 0x10, {"f(a b)", "[c", "d]"}},
        {"{a b} c", 0x04, {"{a b}", "c"}},
        {"{a b} c", 0x08, {"{a", "b}", "c"}},
        {"a) b c", 0x10, {"a) b c"}},
        {"1px solid rgb(1, 2, 3)", 0x1B, {"1px", "solid", "rgb(1, 2, 3)"}},
        {"\"a (b\" c) d", 0x11, {"\"a (b\" c)", "d"}},
        {"a\tb  c ", 0, {"a\tb", "c"}},
        {"   ", 0x1F, {}},
        {"", 0, {}},
    };
    for (const Case& c : cases) {
        ArrayOfStrings words;
        words.append("old");
        splitWords(words, c.text, c.flags);
        EXPECT_EQ(toWords(words), c.words) << "'" << c.text << "' flags " << c.flags;
    }
}

TEST(SplitCommandLine, QuotesGroupAndVanish) {
    struct Case {
        const char* text;
        Words words;
    };
    // Quotes group and disappear, so ab"c d"ef becomes abc def; an empty pair adds nothing and an
    // unclosed quote runs to the end. Tab, newline, carriage return, vertical tab, form feed and
    // byte 0xA0 separate like a blank.
    const std::vector<Case> cases = {
        {"RIVOD \"/home/till/my reports/a.awr\"", {"RIVOD", "/home/till/my reports/a.awr"}},
        {"a\tb\nc\rd\ve\ff\xA0g h", {"a", "b", "c", "d", "e", "f", "g", "h"}},
        {"  a   b  ", {"a", "b"}},
        {"ab\"c d\"ef", {"abc def"}},
        {"\"\" x", {"x"}},
        {"\"a b", {"a b"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        ArrayOfStrings words;
        words.append("old");
        splitCommandLine(words, c.text);
        EXPECT_EQ(toWords(words), c.words) << "'" << c.text << "'";
    }
}

TEST(UrlEncode, EncodesControlsBlankPercentPlusAndHighBytes) {
    struct Case {
        const char* text;
        const char* encoded;
    };
    // Only bytes up to 0x20, "%", "+" and bytes from 0x80 are encoded; 0x7F and the reserved URL
    // characters pass unchanged.
    const std::vector<Case> cases = {
        {"a b+c%", "a%20b%2Bc%25"},
        {"ä"_ansi, "%E4"},
        {"\x80\xFF", "%80%FF"},
        {"\x01\t\n\x1F\x7F", "%01%09%0A%1F\x7F"},
        {"x=1&y=2;z", "x=1&y=2;z"},
        {"~!*'()/?:@", "~!*'()/?:@"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(urlEncode(c.text), c.encoded) << "'" << c.text << "'";
    EXPECT_TRUE(urlEncode(nullptr).isEmpty());
    EXPECT_EQ(urlEncode("ä"_ansi).getCharSet(), CHARSET_ASCII);
}

TEST(SplitInPlace, CutsAtBlankCommaAndSemicolon) {
    struct Case {
        const char* text;
        int maxFields;
        Words fields;
    };
    // Adjacent separators give empty fields, and scanning stops at the first newline, which stays
    // in the last field. A maxFields of 0 or empty text returns no field.
    const std::vector<Case> cases = {
        {"a b,c;d", 10, {"a", "b", "c", "d"}},
        {"a,,b", 10, {"a", "", "b"}},
        {"a,", 10, {"a", ""}},
        {"a b\n", 10, {"a", "b\n"}},
        {"a\nb c", 10, {"a\nb c"}},
        {"a b c", 2, {"a", "b"}},
        {"abc", 1, {"abc"}},
        {"", 10, {}},
        {"a b", 0, {}},
    };
    for (const Case& c : cases) {
        std::string buffer = c.text;
        char* fields[10] = {};
        int found = splitInPlace(buffer.data(), fields, c.maxFields);
        Words got(fields, fields + found);
        EXPECT_EQ(got, c.fields) << "'" << c.text << "' max " << c.maxFields;
    }
}

TEST(SplitInPlace, SeparatorsPastTheLastFieldAreStillCut) {
    // Only two fields are returned, yet the blank before "c" is still overwritten with a NUL.
    char buffer[] = "a b c";
    char* fields[2] = {};
    ASSERT_EQ(splitInPlace(buffer, fields, 2), 2);
    EXPECT_EQ(buffer[3], '\0');
    EXPECT_STREQ(buffer + 4, "c");
}

TEST(FindInStringList, FindsTheFirstExactEntry) {
    // Entries end at NULs and the list ends at an empty entry; matches are exact and
    // case-sensitive, so the later "td" is never reached.
    const char list[] = "tr\0td\0th\0td\0";
    struct Case {
        const char* name;
        int index;
    };
    const std::vector<Case> cases = {{"tr", 0}, {"td", 1},   {"th", 2}, {"TD", -1},
                                     {"t", -1}, {"tdx", -1}, {"", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(findInStringList(c.name, list), c.index) << "'" << c.name << "'";
    EXPECT_EQ(findInStringList("td", "\0"), -1) << "empty list";
}
