#include "css/reader.h"

#include "core/memstream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vesk;
using namespace vesk::css;

namespace {

using Tokens = std::vector<std::string>;

Tokens allTokens(const char* text, bool lowerCase) {
    iSTRINGstream in{STRING(text)};
    Tokens tokens;
    for (STRING token = readToken(in, lowerCase); !token.isEmpty(); token = readToken(in, lowerCase))
        tokens.emplace_back(token.c_str());
    return tokens;
}

} // namespace

TEST(CssReader, CutsTokens) {
    struct Case {
        const char* text;
        bool lowerCase;
        Tokens tokens;
    };
    const std::vector<Case> cases = {
        {"color:red", false, {"color", ":", "red"}},
        {"  font-size : 10px ;", false, {"font-size", ":", "10px", ";"}},
        {"Font_Size:X", true, {"font_size", ":", "x"}},
        {"Font_Size:X", false, {"Font_Size", ":", "X"}},
        {",.#<>{}[]():+@'=",
         false,
         {",", ".", "#", "<", ">", "{", "}", "[", "]", "(", ")", ":", "+", "@", "'", "="}},
        // A word ends at the end of its line; the line end is not put back.
        {"a\r\nb\nc", false, {"a", "b", "c"}},
        // A run of other characters takes the rest of its line.
        {"; font-size:10px\nx", false, {"; font-size:10px", "x"}},
        {"-moz-x: 1", false, {"-moz-x: 1"}},
        // Comments are skipped wherever a token starts with them.
        {"a /* b */ c", false, {"a", "c"}},
        {"a /* b ** */ c", false, {"a", "c"}},
        {"/**/a", false, {"a"}},
        {"/* one *//* two */a", false, {"a"}},
        {"a /*/ still comment */ b", false, {"a", "b"}},
        {"a /* unterminated", false, {"a"}},
        // Only a run that is exactly a comment mark is cut there.
        {"*/x", false, {"*/", "x"}},
        {"//x", false, {"//", "x"}},
        {";/* x */", false, {";/* x */"}},
        {"", false, {}},
        {" \t\r\n", false, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(allTokens(c.text, c.lowerCase), c.tokens) << "'" << c.text << "'";
}

TEST(CssReader, ReadsValues) {
    struct Case {
        const char* text;
        const char* value;
        bool important;
        const char* rest; // the next token after the value
    };
    const std::vector<Case> cases = {
        {"  red ; x", "red", false, "x"},
        {"thin solid red !important", "thin solid red", true, ""},
        {"red ! IMPORTANT ;x", "red", true, "x"},
        {"red !importan", "red", false, ""},
        {"red !important!x", "red", true, ""},
        {"#fff}x", "#fff", false, "x"},
        {"10px\nx", "10px", false, "x"},
        // Any other first character is the whole value.
        {"'Arial'", "'", false, "Arial"},
        {"-1px", "-", false, "1px"},
        {"!important", "!", true, ""},
        {"", "", false, ""},
    };
    for (const Case& c : cases) {
        iSTRINGstream in{STRING(c.text)};
        Value value = readValue(in);
        EXPECT_EQ(value, c.value) << "'" << c.text << "'";
        EXPECT_EQ(value.isImportant, c.important) << "'" << c.text << "'";
        EXPECT_FALSE(value.fromShorthand);
        EXPECT_EQ(readToken(in, false), c.rest) << "'" << c.text << "'";
    }
}

// A long chain of "!" is read without growing the stack.
TEST(CssReader, LongChainOfExclamationMarks) {
    std::string text = "red " + std::string(200000, '!') + " x";
    iSTRINGstream in{STRING(text.c_str())};
    Value value = readValue(in);
    EXPECT_EQ(value, "red");
    EXPECT_FALSE(value.isImportant);
    EXPECT_EQ(readToken(in, false), "");
}
