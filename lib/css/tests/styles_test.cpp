/*
 * Checks Styles reading and shorthand expansion with GoogleTest. read parses a text into a fresh
 * Styles, and expectValues compares the text and both flags of each listed member. countSet counts
 * members with non-empty text, so a case can also prove that nothing else was written.
 * Table-driven cases cover declarations, the side rule of all five side shorthands, a longhand
 * that expands to nothing, the agreement of propertyTable with the expansions, and the stream
 * overload.
 */
#include "css/styles.h"

#include "core/memstream.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace vesk;
using namespace vesk::css;
using enum Member;

namespace {

// What one member should hold after reading.
struct Expect {
    Member member;
    const char* text;
    // Most entries name only a member and a text. The flags default to false, which is the state
    // of a value written by a plain declaration.
    bool important = false;
    bool fromShorthand = false;
};

// lowerCase defaults to false, which leaves names as typed; property lookup ignores case either
// way.
Styles read(const char* text, bool lowerCase = false) {
    Styles styles;
    styles.readStyles(STRING(text), lowerCase);
    return styles;
}

void expectValues(const Styles& styles, const std::vector<Expect>& expected, const std::string& label) {
    for (const Expect& e : expected) {
        const Value& value = styles[e.member];
        unsigned index = static_cast<unsigned>(e.member);
        EXPECT_STREQ(value.c_str(), e.text) << label << ", member " << index;
        EXPECT_EQ(value.isImportant, e.important) << label << ", member " << index;
        EXPECT_EQ(value.fromShorthand, e.fromShorthand) << label << ", member " << index;
    }
}

// A longhand expanded from a missing word counts as unset: it is empty even though fromShorthand
// is true, as borderLeftColor is in the side shorthand case.
unsigned countSet(const Styles& styles) {
    unsigned n = 0;
    for (unsigned i = 0; i < MEMBER_COUNT; ++i)
        if (!styles[static_cast<Member>(i)].isEmpty()) ++n;
    return n;
}

} // namespace

TEST(CssStyles, ReadsDeclarations) {
    struct Case {
        const char* label;
        const char* text;
        bool lowerCase;
        std::vector<Expect> expected;
        // Counts the shorthand and every longhand it wrote with a non-empty word; for border that
        // is 1 + 3 + 12 = 16.
        unsigned setCount; // members with a non-empty text
    };
    // Several cases show reader rules reaching Styles. A value that does not start with a letter,
    // a digit or "#" is cut to one character, so 'Arial' stores "'" and -1px stores "-", and the
    // rest of that line is lost. A "}" right after a value only ends the value, while a "}" read
    // as a token ends reading.
    const std::vector<Case> cases = {
        {"margin, two words",
         "margin: 1px 2px",
         false,
         {{margin, "1px 2px"},
          {marginTop, "1px", false, true},
          {marginBottom, "1px", false, true},
          {marginRight, "2px", false, true},
          {marginLeft, "2px", false, true}},
         5},
        {"border important",
         "border: thin solid red !important",
         false,
         {{border, "thin solid red", true},
          {borderWidth, "thin", false, true},
          {borderStyle, "solid", false, true},
          {borderColor, "red", false, true},
          {borderTopWidth, "thin", false, true},
          {borderRightWidth, "thin", false, true},
          {borderBottomWidth, "thin", false, true},
          {borderLeftWidth, "thin", false, true},
          {borderTopStyle, "solid", false, true},
          {borderRightStyle, "solid", false, true},
          {borderBottomStyle, "solid", false, true},
          {borderLeftStyle, "solid", false, true},
          {borderTopColor, "red", false, true},
          {borderRightColor, "red", false, true},
          {borderBottomColor, "red", false, true},
          {borderLeftColor, "red", false, true},
          {borderTop, ""},
          {borderLeft, ""}},
         16},
        {"name in capitals", "DISPLAY:Inline", false, {{display, "Inline"}}, 1},
        {"lower-casing leaves values alone", "DISPLAY:Inline", true, {{display, "Inline"}}, 1},
        {"missing colon", "color red; font-size:10px", false, {{color, ""}, {fontSize, ""}}, 0},
        {"missing colon, next line read", "color red\nfont-size:10px", false, {{fontSize, "10px"}}, 1},
        {"single quotes", "font-family: 'Arial'", false, {{fontFamily, "'"}}, 1},
        {"comment between",
         "color:red; /* a ** comment **/ font-size:10px",
         false,
         {{color, "red"}, {fontSize, "10px"}},
         2},
        {"unterminated comment", "color:red; /* font-size:10px", false, {{color, "red"}}, 1},
        {"unknown property", "colour:red; color:blue", false, {{color, "blue"}}, 1},
        {"later declaration replaces", "color:red !important; color:blue", false, {{color, "blue"}}, 1},
        {"longhand after shorthand",
         "margin:1px; margin-left:3px",
         false,
         {{marginTop, "1px", false, true}, {marginLeft, "3px"}},
         5},
        {"shorthand after longhand",
         "margin-left:3px !important; margin:1px",
         false,
         {{marginLeft, "1px", false, true}},
         5},
        {"brace after a value", "color:red } font-size:10px", false, {{color, "red"}, {fontSize, "10px"}}, 2},
        {"ends at a closing brace token", "color:red; } font-size:10px", false, {{color, "red"}}, 1},
        {"value cut at its first character", "width:-1px; color:red", false, {{width, "-"}, {color, ""}}, 1},
        {"side shorthand",
         "border-left: 1px dotted",
         false,
         {{borderLeft, "1px dotted"},
          {borderLeftWidth, "1px", false, true},
          {borderLeftStyle, "dotted", false, true},
          {borderLeftColor, "", false, true},
          {borderWidth, ""}},
         3},
        {"background by position",
         "background: url(a b.png) red",
         false,
         {{backgroundColor, "url(a b.png)", false, true}, {backgroundImage, "red", false, true}},
         3},
        {"quoted word kept together",
         "border: 1px \"a b\" [c d]",
         false,
         {{borderWidth, "1px", false, true},
          {borderStyle, "\"a b\"", false, true},
          {borderColor, "[c d]", false, true}},
         16},
    };
    // Each case starts from an empty Styles, so the counts reflect only that case's own text.
    for (const Case& c : cases) {
        Styles styles = read(c.text, c.lowerCase);
        expectValues(styles, c.expected, c.label);
        EXPECT_EQ(countSet(styles), c.setCount) << c.label;
    }
}

// The one-word background still writes backgroundImage and replaces a.png with an empty value,
// because a positional expansion writes every longhand up to its count.
TEST(CssStyles, BackgroundWithOneWordEmptiesTheImage) {
    Styles styles = read("background-image: a.png");
    styles.readStyles(STRING("background: red"), false);
    expectValues(styles, {{backgroundColor, "red", false, true}, {backgroundImage, "", false, true}}, "");
}

// Tries every word count on each side shorthand; a value of five words uses only its first four.
TEST(CssStyles, SideRule) {
    struct Case {
        const char* words;
        const char* top;
        const char* right;
        const char* bottom;
        const char* left;
    };
    const std::vector<Case> cases = {
        {"", "", "", "", ""},          {"a", "a", "a", "a", "a"},       {"a b", "a", "b", "a", "b"},
        {"a b c", "a", "b", "c", "b"}, {"a b c d", "a", "b", "c", "d"}, {"a b c d e", "a", "b", "c", "d"},
    };
    struct Sides {
        Member shorthand, top, right, bottom, left;
    };
    const std::vector<Sides> shorthands = {
        {margin, marginTop, marginRight, marginBottom, marginLeft},
        {padding, paddingTop, paddingRight, paddingBottom, paddingLeft},
        {borderColor, borderTopColor, borderRightColor, borderBottomColor, borderLeftColor},
        {borderStyle, borderTopStyle, borderRightStyle, borderBottomStyle, borderLeftStyle},
        {borderWidth, borderTopWidth, borderRightWidth, borderBottomWidth, borderLeftWidth},
    };
    for (const Sides& s : shorthands)
        for (const Case& c : cases) {
            Styles styles;
            // Preset so that the empty-word case proves the top longhand is overwritten and not
            // left alone.
            styles[s.top] = Value(STRING("old"));
            styles[s.shorthand] = Value(STRING(c.words));
            // The shorthand keeps its important flag, while the longhands it writes end up with
            // that flag cleared.
            styles[s.shorthand].isImportant = true;
            styles.expandShorthand(s.shorthand);
            std::string label = std::string("'") + c.words + "' into member " +
                                std::to_string(static_cast<unsigned>(s.shorthand));
            expectValues(styles,
                         {{s.shorthand, c.words, true},
                          {s.top, c.top, false, true},
                          {s.right, c.right, false, true},
                          {s.bottom, c.bottom, false, true},
                          {s.left, c.left, false, true}},
                         label);
        }
}

// color has no expansion, so only the member set by hand is non-empty, even though its text has
// two words.
TEST(CssStyles, ExpandingALonghandChangesNothing) {
    Styles styles;
    styles[color] = Value(STRING("red green"));
    styles.expandShorthand(color);
    EXPECT_EQ(countSet(styles), 1u);
}

// The table's shorthand flags and the expansions must agree, and every member needs its name.
TEST(CssStyles, PropertyTable) {
    // Collecting each row's member removes duplicates, so the size check proves that each of the
    // 54 members has a row.
    std::set<unsigned> members;
    for (const PropertyRow& row : propertyTable) {
        members.insert(static_cast<unsigned>(row.member));
        Styles styles;
        styles[row.member] = Value(STRING("1px solid red"));
        styles.expandShorthand(row.member);
        // Three words are enough for every expansion to write at least one non-empty longhand, so
        // more than one set member means the row expanded.
        EXPECT_EQ(countSet(styles) > 1, row.shorthand) << row.name;

        // A one-word declaration read back by name checks that readStyles finds each row. For
        // shorthands the member itself keeps x after expansion.
        STRING declaration = STRING(row.name) + ": x";
        Styles read;
        read.readStyles(declaration, false);
        EXPECT_EQ(read[row.member], "x") << row.name;
    }
    EXPECT_EQ(members.size(), MEMBER_COUNT);
    // The first padding-bottom row is index 42; findProperty returns it and never the later row at
    // 46.
    EXPECT_EQ(findProperty(STRING("PADDING-BOTTOM")), &propertyTable[42]);
    EXPECT_EQ(findProperty(STRING("padding")), &propertyTable[41]);
    EXPECT_EQ(findProperty(STRING("paddings")), nullptr);
    // Spot checks of the initialValue column: display has a text, and background has null.
    EXPECT_STREQ(propertyTable[25].initialValue, "inline");
    EXPECT_EQ(propertyTable[0].initialValue, nullptr);
}

// The stream overload reads just as the text overload does, which wraps its text in a stream.
TEST(CssStyles, ReadsFromAStream) {
    iSTRINGstream in{STRING("color: red; font-weight: bold")};
    Styles styles;
    styles.readStyles(in, false);
    expectValues(styles, {{color, "red"}, {fontWeight, "bold"}}, "stream");
}
